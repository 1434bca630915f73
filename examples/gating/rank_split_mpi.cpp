// The program across the ranks of MPI_COMM_WORLD.
#include <mpi.h>

#include <algorithm>

#include "rank_split.h"

namespace simulation::ranks {

namespace {

int rank_of_world() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int size_of_world() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

// The first cell of rank r's block of `cells`: the blocks differ in size by one at most.
std::int64_t block_start(std::int64_t cells, int r, int size) { return cells * r / size; }

}  // namespace

void start(int& argc, char**& argv) { MPI_Init(&argc, &argv); }
void finish() { MPI_Finalize(); }
bool leads() { return rank_of_world() == 0; }

std::optional<CellRange> share_of(std::int64_t cells) {
  const int rank = rank_of_world();
  const int size = size_of_world();
  if (cells < size) return std::nullopt;
  const std::int64_t first = block_start(cells, rank, size);
  const std::int64_t count = block_start(cells, rank + 1, size) - first;
  return CellRange{static_cast<std::int32_t>(first), static_cast<std::int32_t>(count)};
}

bool all_ok(bool ok) {
  int mine = ok ? 1 : 0;
  int every = 0;
  MPI_Allreduce(&mine, &every, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return every != 0;
}

// The blocks are at most 2^31 - 1 rows together (the grid's limit), so the counts and
// displacements fit MPI's int.
void gather_rows(const std::vector<std::int64_t>& mine, std::vector<std::int64_t>& all) {
  const int size = size_of_world();
  const int count = static_cast<int>(mine.size());
  std::vector<int> counts(static_cast<std::size_t>(size));
  MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> starts(counts.size(), 0);
  if (leads()) {
    for (std::size_t r = 1; r < counts.size(); ++r) starts[r] = starts[r - 1] + counts[r - 1];
    all.resize(static_cast<std::size_t>(starts.back() + counts.back()));
  } else {
    all.clear();
  }
  MPI_Gatherv(mine.data(), count, MPI_INT64_T, all.data(), counts.data(), starts.data(),
              MPI_INT64_T, 0, MPI_COMM_WORLD);
}

}  // namespace simulation::ranks
