// The time course of a grid: at each recorded time, the mean occupancy of each state over all
// cells and the occupancy of one probe cell.
#pragma once

#include <modules/math_utility.h>
#include <modules/matrix.h>

#include <cstdint>
#include <span>
#include <vector>

namespace gating {

// The mean number of channels in each state over the cells whose rows are `rows`.
std::vector<double> mean_occupancy(std::span<const std::int64_t> rows,
                                   const math_utility::OccupancyRanking& ranking);

// A Double matrix of one row per recorded time, 1 + 2 x states columns: the time, the mean
// occupancy of each state, and the probe cell's occupancy of each state.
class TimeCourse {
 public:
  // Room for `records` records of a grid whose table the ranking ranks, with the probe at cell
  // number `probe` (1-based).
  TimeCourse(std::int32_t records, const math_utility::OccupancyRanking& ranking,
             std::int32_t probe);

  // Records time `t` from the rows of all cells, cell number c at element c - 1; rows past
  // the room for them are not recorded.
  void add(double t, std::span<const std::int64_t> rows);

  const occ::DoubleMatrix& table() const { return table_; }
  std::int32_t recorded() const { return recorded_; }

 private:
  const math_utility::OccupancyRanking& ranking_;
  std::int32_t probe_;
  occ::DoubleMatrix table_;
  std::int32_t recorded_ = 0;
};

}  // namespace gating
