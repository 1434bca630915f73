// The exact step probabilities of one channel by uniformisation, and the search order of its
// destinations.
#include "channel_step.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace gating {

namespace {

// Terms of the uniformisation series summed for lambda dt <= 1: the rest weigh less than
// 1 / 25!, far below a double's resolution.
constexpr int series_terms = 25;

using Matrix = StepProbabilities;

Matrix product(const Matrix& a, const Matrix& b, std::int32_t states) {
  Matrix c{};
  for (std::int32_t i = 0; i < states; ++i)
    for (std::int32_t k = 0; k < states; ++k)
      for (std::int32_t j = 0; j < states; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

double largest_exit_rate(const Scheme& scheme) {
  double largest = 0.0;
  for (std::int32_t a = 0; a < scheme.states; ++a) {
    double exit = 0.0;
    for (std::int32_t b = 0; b < scheme.states; ++b)
      if (b != a) exit += scheme.rates[a][b];
    largest = std::max(largest, exit);
  }
  return largest;
}

// I + Q / lambda: the uniformised chain's step, which moves a channel from a to b != a with
// probability rate(a, b) / lambda.
Matrix uniformised_step(const Scheme& scheme, double lambda) {
  Matrix u{};
  for (std::int32_t a = 0; a < scheme.states; ++a) {
    u[a][a] = 1.0;
    for (std::int32_t b = 0; b < scheme.states; ++b) {
      if (b == a) continue;
      u[a][b] = scheme.rates[a][b] / lambda;
      u[a][a] -= u[a][b];
    }
  }
  return u;
}

}  // namespace

StepProbabilities step_probabilities(const Scheme& scheme, double dt) {
  const std::int32_t states = scheme.states;
  Matrix identity{};
  for (std::int32_t a = 0; a < states; ++a) identity[a][a] = 1.0;
  const double lambda = largest_exit_rate(scheme);
  if (lambda == 0.0 || dt == 0.0) return identity;

  int halvings = 0;
  double h = dt;
  while (lambda * h > 1.0) {
    h /= 2.0;
    ++halvings;
  }
  const Matrix u = uniformised_step(scheme, lambda);
  Matrix power = identity;  // U^k
  Matrix sum{};
  double weight = std::exp(-lambda * h);  // Poisson(k; lambda h)
  for (int k = 0; k < series_terms; ++k) {
    for (std::int32_t a = 0; a < states; ++a)
      for (std::int32_t b = 0; b < states; ++b) sum[a][b] += weight * power[a][b];
    power = product(power, u, states);
    weight *= lambda * h / (k + 1);
  }
  for (int i = 0; i < halvings; ++i) sum = product(sum, sum, states);
  return sum;
}

ChannelStep channel_step(const StepProbabilities& probabilities, std::int32_t states) {
  ChannelStep step;
  for (std::int32_t a = 0; a < states; ++a) {
    const auto& row = probabilities[a];
    std::int32_t* order = step.destinations[a];
    std::iota(order, order + states, 0);
    std::stable_sort(order, order + states,
                     [&](std::int32_t b, std::int32_t c) { return row[b] > row[c]; });
    const std::int32_t reachable = static_cast<std::int32_t>(
        std::count_if(order, order + states, [&](std::int32_t b) { return row[b] > 0.0; }));
    double sum = 0.0;
    for (std::int32_t k = 0; k < states; ++k) {
      sum += row[order[k]];
      step.bounds[a][k] = k + 1 < reachable ? sum : 2.0;
    }
  }
  return step;
}

}  // namespace gating
