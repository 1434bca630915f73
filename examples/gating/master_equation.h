// The single channel's master equation at the simulation's steps: the probabilities of its
// states, advanced by the same exact step matrix as the cells (ChannelScheme::step_matrix: in
// closed form for the built-in schemes' gates).
#pragma once

#include <cstdint>
#include <vector>

#include <gating/step_matrix.h>

namespace simulation {

// The probability of each of `states` states for one channel that starts in state 1.
class ChannelDistribution {
 public:
  explicit ChannelDistribution(std::int32_t states);
  // The distribution of one channel that starts in state s with probability start[s].
  explicit ChannelDistribution(std::vector<double> start);

  // Moves the distribution by `steps` steps of the step matrix: p <- p P, `steps` times.
  void advance(const occtools::gating::step_matrix::Matrix& step, std::int64_t steps);

  const std::vector<double>& probabilities() const { return p_; }

 private:
  std::vector<double> p_;
};

}  // namespace simulation
