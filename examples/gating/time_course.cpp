// Means over the cells, the master equation's means beside them, and the table file.
#include "time_course.h"

#include <textio/output_file.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace simulation {

// `rows` must hold at least one row: with none, each mean is 0.0 / 0.0, a NaN.
std::vector<double> mean_occupancy(std::span<const std::int64_t> rows,
                                   const math_utility::OccupancyRanking& ranking) {
  const std::int32_t states = ranking.states();
  const math_utility::OccupancyRankingView view = ranking.view();
  // Integer sums are exact in whatever order the rows come. They need 64 bits: 1,000,000 cells
  // with 3,000 channels each in one state sum to 3,000,000,000, above the 32-bit limit of
  // 2147483647.
  std::vector<std::int64_t> sums(states, 0);
  std::vector<std::int32_t> occupancy(states);
  for (const std::int64_t row : rows) {
    // The one buffer serves all rows and is not cleared between them, so the sums rely on
    // vector_of setting each of its `states` entries.
    view.vector_of(row, occupancy.data());
    for (std::int32_t s = 0; s < states; ++s) sums[s] += occupancy[s];
  }
  std::vector<double> means(states);
  for (std::int32_t s = 0; s < states; ++s)
    means[s] = static_cast<double>(sums[s]) / static_cast<double>(rows.size());
  return means;
}

TimeCourse::TimeCourse(std::int32_t channels, std::int64_t cells, std::int32_t states,
                       std::vector<std::string> extra_columns)
    : channels_(channels),
      cells_(static_cast<double>(cells)),
      states_(states),
      extra_columns_(std::move(extra_columns)) {}

// Sizes are not checked: `means` and `probabilities` need at least states_ entries, and `extra`
// one value per extra column, or the record no longer lines up with column_names().
void TimeCourse::add(double t, std::span<const double> means,
                     std::span<const double> probabilities, std::span<const double> extra) {
  std::vector<double>& record = records_.emplace_back();
  record.push_back(t);
  for (std::int32_t s = 0; s < states_; ++s) {
    const double p = probabilities[s];
    record.push_back(means[s]);
    record.push_back(channels_ * p);
    // With 100 channels, p = 0.2 and 400 cells this is sqrt(16 / 400) = 0.2, beside a master mean
    // of 20. A p outside 0..1 would make the root's argument negative and the result NaN.
    record.push_back(std::sqrt(channels_ * p * (1.0 - p) / cells_));
  }
  record.insert(record.end(), extra.begin(), extra.end());
}

std::vector<std::string> TimeCourse::column_names() const {
  std::vector<std::string> names = {"t"};
  // The order within a state must stay that of the pushes in add(). Names count from 1, so index 0
  // there is mean_1 here.
  for (std::int32_t s = 1; s <= states_; ++s)
    for (const char* column : {"mean_", "master_", "se_"})
      names.push_back(column + std::to_string(s));
  names.insert(names.end(), extra_columns_.begin(), extra_columns_.end());
  return names;
}

namespace {

void write_table(textio::OutputFile& file, std::span<const std::string> header,
                 const TimeCourse& course) {
  // A header text must hold no line feed, since only its first line would get the "# " that marks
  // a comment.
  for (const std::string& line : header) file.write("# " + line + "\n");
  std::string names = "#";
  for (const std::string& name : course.column_names()) names += " " + name;
  file.write(names + "\n");
  std::string line;
  for (const std::vector<double>& record : course.records()) {
    line.clear();
    for (std::size_t k = 0; k < record.size(); ++k) {
      // The longest number takes 18 characters (blank, sign, 10 digits, point and an exponent such
      // as e-308), so 32 leave room for the terminator.
      char number[32];
      std::snprintf(number, sizeof number, k == 0 ? "%.10g" : " %.10g", record[k]);
      line += number;
    }
    line += '\n';
    file.write(line);
  }
}

}  // namespace

std::string write_time_course(const std::string& path, std::span<const std::string> header,
                              const TimeCourse& course) {
  textio::OutputFile file(path);
  // A file that failed to open gets no table, but finish() is still called, so opening and writing
  // failures share the one message below.
  if (file.error() == 0) write_table(file, header, course);
  if (file.finish() == 0) return {};
  return "the time course could not be written to '" + path +
         "': " + textio::error_text(file.error());
}

}  // namespace simulation
