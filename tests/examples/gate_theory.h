// What the master equation of one channel predicts, in closed form, for channels made of
// independent two-state gates, as both schemes of the reference simulation are.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gating_test {

// A channel of `gates` independent gates, each opening at `opening` and closing at `closing`
// per ms.
struct Gates {
  std::int32_t gates;
  double opening;
  double closing;
};

// The probability that one channel is in state k + 1 (k gates open) at time t after a start
// with every gate closed. Each gate is open with probability n(t) = n_inf (1 - exp(-t / tau)),
// n_inf = opening / (opening + closing), tau = 1 / (opening + closing), independently of the
// others, so k is binomial of `gates` trials and n(t). An infinite t gives the stationary
// probabilities.
std::vector<double> state_probabilities(const Gates& gates, double t);

// The probability of a cell's occupancy when each of its channels is, independently, in state
// s with probability probabilities[s]: the multinomial distribution.
double multinomial_probability(std::span<const std::int32_t> occupancy,
                               std::span<const double> probabilities);

}  // namespace gating_test
