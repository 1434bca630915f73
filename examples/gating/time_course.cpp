// Means over the cells and the probe cell's occupancy, one row of the time course per record.
#include "time_course.h"

namespace gating {

std::vector<double> mean_occupancy(std::span<const std::int64_t> rows,
                                   const math_utility::OccupancyRanking& ranking) {
  const std::int32_t states = ranking.states();
  const math_utility::OccupancyRankingView view = ranking.view();
  std::vector<std::int64_t> sums(states, 0);
  std::vector<std::int32_t> occupancy(states);
  for (const std::int64_t row : rows) {
    view.vector_of(row, occupancy.data());
    for (std::int32_t s = 0; s < states; ++s) sums[s] += occupancy[s];
  }
  std::vector<double> means(states);
  for (std::int32_t s = 0; s < states; ++s)
    means[s] = static_cast<double>(sums[s]) / static_cast<double>(rows.size());
  return means;
}

TimeCourse::TimeCourse(std::int32_t records, const math_utility::OccupancyRanking& ranking,
                       std::int32_t probe)
    : ranking_(ranking), probe_(probe) {
  table_.allocate(records, 1 + 2 * ranking.states());
}

void TimeCourse::add(double t, std::span<const std::int64_t> rows) {
  if (recorded_ >= table_.rows()) return;
  const std::int32_t record = ++recorded_;
  const std::int32_t states = ranking_.states();
  const std::vector<double> means = mean_occupancy(rows, ranking_);
  std::vector<std::int32_t> probe(states);
  ranking_.view().vector_of(rows[probe_ - 1], probe.data());
  table_(record, 1) = t;
  for (std::int32_t s = 1; s <= states; ++s) {
    table_(record, 1 + s) = means[s - 1];
    table_(record, 1 + states + s) = probe[s - 1];
  }
}

}  // namespace gating
