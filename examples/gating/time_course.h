// The time course of a grid: at each recorded time, each state's mean occupancy over the cells
// beside what the single channel's master equation gives for it, and the table file that holds
// them.
#pragma once

#include <modules/math_utility.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace simulation {

// The mean number of channels in each state over the cells whose rows are `rows`.
std::vector<double> mean_occupancy(std::span<const std::int64_t> rows,
                                   const math_utility::OccupancyRanking& ranking);

// Records of 1 + 3 x states numbers: the time, then for each state the simulated mean
// channels per cell, the master equation's mean (channels x p, p the probability that one
// channel is in the state) and the standard error of the simulated mean under it,
// sqrt(channels p (1 - p) / cells): the channels of a cell, and the cells, are independent.
class TimeCourse {
 public:
  // `extra_columns` name the columns that each record adds after the states' (currents.h).
  TimeCourse(std::int32_t channels, std::int64_t cells, std::int32_t states,
             std::vector<std::string> extra_columns = {});

  // Adds the record of time `t` from the simulated means and the single channel's state
  // probabilities at t, one of each per state, and the values of the extra columns.
  void add(double t, std::span<const double> means, std::span<const double> probabilities,
           std::span<const double> extra = {});

  // The columns' names: t, then mean_k, master_k and se_k for each state k from 1, then the
  // extra columns.
  std::vector<std::string> column_names() const;

  const std::vector<std::vector<double>>& records() const { return records_; }

 private:
  double channels_;
  double cells_;
  std::int32_t states_;
  std::vector<std::string> extra_columns_;
  std::vector<std::vector<double>> records_;
};

// Writes the time course to the file at `path` as a table that numpy.loadtxt and pandas
// (sep=r"\s+", comment="#") read as it is: each header line led by "# ", a last header line
// with the columns' names, then one line per record of numbers separated by single blanks.
// The file is written as occgen writes its table (textio/output_file.h): a file already at
// `path` is replaced whole or not at all, keeping its permission bits, a symbolic link there
// stays a link to the file replaced, and the file of standard output is written through it.
// Returns an empty text, or the message that says what failed (the file at `path` is then
// as it was).
std::string write_time_course(const std::string& path, std::span<const std::string> header,
                              const TimeCourse& course);

}  // namespace simulation
