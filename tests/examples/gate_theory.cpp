// Binomial gates and multinomial cells.
#include "tests/examples/gate_theory.h"

#include <cmath>

namespace gating_test {

std::vector<double> state_probabilities(const Gates& gates, double t) {
  const double rate = gates.opening + gates.closing;
  // expm1 keeps the digits that 1 - exp would lose at small rate * t; at infinite t it is -1,
  // leaving opening / rate.
  const double n = gates.opening / rate * -std::expm1(-rate * t);
  std::vector<double> probabilities(gates.gates + 1);
  for (std::int32_t k = 0; k <= gates.gates; ++k) {
    const double ways = std::exp(std::lgamma(gates.gates + 1.0) - std::lgamma(k + 1.0) -
                                 std::lgamma(gates.gates - k + 1.0));
    // At t = 0, n is 0 and pow(0, 0) is 1, so state 0 gets probability 1.
    probabilities[k] = ways * std::pow(n, k) * std::pow(1.0 - n, gates.gates - k);
  }
  return probabilities;
}

double multinomial_probability(std::span<const std::int32_t> occupancy,
                               std::span<const double> probabilities) {
  double channels = 0.0;
  double log_probability = 0.0;
  for (std::size_t s = 0; s < occupancy.size(); ++s) {
    // An empty state of probability 0 would otherwise add 0 * log(0), a NaN.
    if (occupancy[s] == 0) continue;
    channels += occupancy[s];
    log_probability += occupancy[s] * std::log(probabilities[s]) - std::lgamma(occupancy[s] + 1.0);
  }
  // The factorial of the total waits for the full sum; logarithms keep large factorials from
  // overflowing. Occupancy {1, 1} at {0.5, 0.5} gives 2 * 0.25 = 0.5.
  return std::exp(log_probability + std::lgamma(channels + 1.0));
}

}  // namespace gating_test
