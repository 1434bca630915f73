// The single channel's distribution, stepped by the exact step matrix.
#include "master_equation.h"

#include <utility>

namespace simulation {

ChannelDistribution::ChannelDistribution(std::int32_t states) : p_(states, 0.0) { p_[0] = 1.0; }

// The length of start becomes the number of states that advance steps.
ChannelDistribution::ChannelDistribution(std::vector<double> start) : p_(std::move(start)) {}

void ChannelDistribution::advance(const occtools::gating::step_matrix::Matrix& step,
                                  std::int64_t steps) {
  const auto states = static_cast<std::int32_t>(p_.size());
  // Each new entry needs all the old ones, so a step fills next before the swap: from {1, 0}, a
  // first matrix row of {0.9, 0.1} gives {0.9, 0.1}.
  std::vector<double> next(p_.size());
  for (std::int64_t k = 0; k < steps; ++k) {
    for (std::int32_t b = 0; b < states; ++b) {
      double sum = 0.0;
      for (std::int32_t a = 0; a < states; ++a) sum += p_[a] * step.p[a][b];
      next[b] = sum;
    }
    p_.swap(next);
  }
}

}  // namespace simulation
