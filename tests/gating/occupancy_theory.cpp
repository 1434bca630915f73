// Binomial and multinomial probabilities in long double through lgammal, and the transients.
#include "tests/gating/occupancy_theory.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace occupancy_theory {

// Exact values that sampled channel counts and computed step matrices are held against. Counting
// probabilities are summed as logarithms and exponentiated once at the end, so large factorials
// never overflow. The goodness-of-fit test builds its groups from the binomial values computed
// here, while the transients use plain products in long double. Nothing is kept between calls, and
// results are rounded to double on return.
double binomial_probability(std::int64_t x, std::int64_t k, double p) {
  if (x < 0 || x > k) return 0.0;
  // At p = 0 or 1 the formula below would multiply 0 by log(0), a NaN, so both ends are answered
  // directly.
  if (p == 0.0) return x == 0 ? 1.0 : 0.0;
  if (p == 1.0) return x == k ? 1.0 : 0.0;
  const long double xl = x;
  const long double kl = k;
  const long double log_probability = std::lgammal(kl + 1) - std::lgammal(xl + 1) -
                                      std::lgammal(kl - xl + 1) +
                                      xl * std::log(static_cast<long double>(p)) +
                                      (kl - xl) * std::log1p(-static_cast<long double>(p));
  return static_cast<double>(std::exp(log_probability));
}

gating_test::ChiSquare binomial_chi_square(std::span<const std::int32_t> samples, std::int64_t k,
                                           double p) {
  constexpr double fewest_per_group = 20.0;
  const double draws = static_cast<double>(samples.size());
  const double mean = static_cast<double>(k) * p;
  const double spread = std::sqrt(mean * (1.0 - p));
  // Twelve standard deviations each way, plus 3 so the window keeps some width when the spread is
  // near 0. For k = 10000 and p = 0.5 it runs from 4397 to 5603.
  const std::int64_t low =
      std::max<std::int64_t>(0, std::llround(std::floor(mean - 12 * spread - 3)));
  const std::int64_t high =
      std::min<std::int64_t>(k, std::llround(std::ceil(mean + 12 * spread + 3)));
  // group[v - low]: the group of value v; the last category holds the values outside.
  std::vector<std::int32_t> group(static_cast<std::size_t>(high - low + 1));
  std::vector<double> probabilities;
  double open_mass = 0.0;
  double grouped_mass = 0.0;
  for (std::int64_t v = low; v <= high; ++v) {
    const double mass = binomial_probability(v, k, p);
    // The index of the group still being filled, which is pushed only once it closes.
    group[v - low] = static_cast<std::int32_t>(probabilities.size());
    open_mass += mass;
    // With 1000 draws a group closes at mass 0.02. The last value closes its group however little
    // it holds, so no mass is left ungrouped.
    if (open_mass * draws >= fewest_per_group || v == high) {
      probabilities.push_back(open_mass);
      grouped_mass += open_mass;
      open_mass = 0.0;
    }
  }
  const auto outside = static_cast<std::int32_t>(probabilities.size());
  // Rounding can carry the grouped sum just past 1, hence the floor at 0.
  probabilities.push_back(std::max(0.0, 1.0 - grouped_mass));
  std::vector<std::int64_t> observed(probabilities.size(), 0);
  for (const std::int32_t v : samples) ++observed[v >= low && v <= high ? group[v - low] : outside];
  return gating_test::chi_square_test(observed, probabilities);
}

double multinomial_probability(std::span<const std::int32_t> occupancy,
                               std::span<const double> probabilities) {
  long double log_probability = 0.0L;
  std::int64_t channels = 0;
  for (std::size_t s = 0; s < occupancy.size(); ++s) {
    // Empty states go first: an impossible state rules out the occupancy only if it holds
    // channels.
    if (occupancy[s] == 0) continue;
    if (probabilities[s] == 0.0) return 0.0;
    log_probability += occupancy[s] * std::log(static_cast<long double>(probabilities[s])) -
                       std::lgammal(occupancy[s] + 1.0L);
    channels += occupancy[s];
  }
  return static_cast<double>(std::exp(log_probability + std::lgammal(channels + 1.0L)));
}

std::vector<double> transient(std::span<const double> start,
                              std::span<const occtools::gating::step_matrix::Matrix> matrices) {
  std::vector<long double> p(start.begin(), start.end());
  for (const occtools::gating::step_matrix::Matrix& matrix : matrices) {
    std::vector<long double> next(p.size(), 0.0L);
    for (std::size_t i = 0; i < p.size(); ++i)
      for (std::size_t j = 0; j < p.size(); ++j) next[j] += p[i] * matrix.p[i][j];
    p = next;
  }
  return {p.begin(), p.end()};
}

std::vector<double> independent_gates(std::int32_t gates, double n0, double opening, double closing,
                                      double t) {
  // The rates must not both be 0, or n_inf is 0 / 0.
  const long double total = static_cast<long double>(opening) + closing;
  const long double n_inf = opening / total;
  // n and 1 - n from the fraction relaxed, 1 - e^(-total t), which keeps short times exact
  const long double relaxed = -std::expm1(-total * t);
  const long double n = n0 + (n_inf - n0) * relaxed;
  // Formed separately, since 1 - n would lose digits when n is near 1.
  const long double not_n = (1.0L - n0) - (n_inf - n0) * relaxed;
  std::vector<double> p(gates + 1);
  for (std::int32_t k = 0; k <= gates; ++k) {
    long double choose = 1.0L;
    // Multiplying before dividing keeps each step whole: 4 choose 2 goes 1, 4, 6.
    for (std::int32_t i = 0; i < k; ++i) choose = choose * (gates - i) / (i + 1);
    p[k] = static_cast<double>(choose * std::pow(n, k) * std::pow(not_n, gates - k));
  }
  return p;
}

// erfc keeps small tails that 1 - erf would round away; z = 1.96 gives about 0.05.
double normal_two_sided(double z) { return std::erfc(std::abs(z) / std::sqrt(2.0)); }

}  // namespace occupancy_theory
