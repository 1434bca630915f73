// The program in one process: it is rank 0 of one, and holds every cell.
#include "rank_split.h"

namespace simulation::ranks {

void start(int&, char**&) {}
void finish() {}
bool leads() { return true; }
std::optional<CellRange> share_of(std::int64_t) { return CellRange{}; }
bool all_ok(bool ok) { return ok; }
void gather_rows(const std::vector<std::int64_t>& mine, std::vector<std::int64_t>& all) {
  all = mine;
}

}  // namespace simulation::ranks
