// The processes that run one simulation together: one, or the ranks of MPI_COMM_WORLD when the
// program is built with MPI (gating_mpi, run by mpirun). The grid's cells are split by their
// numbers into one block per rank, in rank order; each rank moves its own cells with their own
// generators, and rank 0 gathers every cell's row, in the cells' order, and writes the files.
// Sums over the cells are of integers, so the files are the same bytes for any number of
// ranks. One source of the program serves both builds: rank_split.cpp is the single process,
// rank_split_mpi.cpp the ranks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cell_grid.h"

namespace simulation::ranks {

// Starts the ranks (MPI_Init) before anything else reads the command line.
void start(int& argc, char**& argv);
// Ends the ranks (MPI_Finalize).
void finish();

// Whether this process is rank 0, which reports, logs and writes.
bool leads();

// This rank's block of `cells` cells (for one process, CellRange{}: the whole grid), or no
// value when there are more ranks than cells.
std::optional<CellRange> share_of(std::int64_t cells);

// Whether every rank is ok, on every rank: each calls it with its own `ok` at the same point.
bool all_ok(bool ok);

// On rank 0, every rank's `mine` (their blocks' rows, in rank order) in `all`; elsewhere `all`
// is left empty.
void gather_rows(const std::vector<std::int64_t>& mine, std::vector<std::int64_t>& all);

}  // namespace simulation::ranks
