// The chi-square tail by the series or the continued fraction of the incomplete gamma
// function, and the test with sparse categories pooled.
#include "tests/support/chi_square.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace gating_test {

namespace {

constexpr double tolerance = 1e-15;
constexpr int most_terms = 100000;

// P(a, x) for x < a + 1, by its series e^-x x^a / Gamma(a + 1) (1 + x / (a + 1) + ...).
double lower_gamma_by_series(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < most_terms && std::abs(term) > std::abs(sum) * tolerance; ++n) {
    term *= x / (a + n);
    sum += term;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) for x >= a + 1, by its continued fraction, evaluated by the modified Lentz method.
double upper_gamma_by_fraction(double a, double x) {
  constexpr double tiny = std::numeric_limits<double>::min() / tolerance;
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < most_terms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::abs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double factor = d * c;
    h *= factor;
    if (std::abs(factor - 1.0) < tolerance) break;
  }
  return h * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

}  // namespace

double chi_square_upper_tail(double statistic, std::int32_t degrees) {
  const double a = degrees / 2.0;
  const double x = statistic / 2.0;
  if (x <= 0.0) return 1.0;
  return x < a + 1.0 ? 1.0 - lower_gamma_by_series(a, x) : upper_gamma_by_fraction(a, x);
}

ChiSquare chi_square_test(std::span<const std::int64_t> observed,
                          std::span<const double> probabilities) {
  constexpr double fewest_expected = 5.0;
  const double total =
      static_cast<double>(std::accumulate(observed.begin(), observed.end(), std::int64_t{0}));
  ChiSquare test;
  double pooled_observed = 0.0;
  double pooled_expected = 0.0;
  std::int32_t categories = 0;
  const auto add_category = [&](double seen, double expected) {
    test.statistic += (seen - expected) * (seen - expected) / expected;
    ++categories;
  };
  for (std::size_t i = 0; i < observed.size(); ++i) {
    const double expected = total * probabilities[i];
    if (expected >= fewest_expected) {
      add_category(static_cast<double>(observed[i]), expected);
    } else {
      pooled_observed += static_cast<double>(observed[i]);
      pooled_expected += expected;
    }
  }
  if (pooled_expected > 0.0) add_category(pooled_observed, pooled_expected);
  test.degrees = categories - 1;
  test.p_value = chi_square_upper_tail(test.statistic, test.degrees);
  return test;
}

}  // namespace gating_test
