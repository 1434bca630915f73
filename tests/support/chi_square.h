// Pearson's chi-square test of observed counts against the probabilities of a distribution.
#pragma once

#include <cstdint>
#include <span>

namespace gating_test {

// The probability that a chi-square variable of `degrees` degrees of freedom is at least
// `statistic`: the regularised upper incomplete gamma function Q(degrees / 2, statistic / 2).
double chi_square_upper_tail(double statistic, std::int32_t degrees);

struct ChiSquare {
  double statistic = 0.0;
  std::int32_t degrees = 0;
  double p_value = 1.0;
};

// The test of `observed[i]` counts against `probabilities[i]` of a distribution over the same
// categories. Categories expected fewer than 5 times are pooled into one, so that every
// category tested is expected at least about 5 times; the degrees of freedom are the
// categories tested less one.
ChiSquare chi_square_test(std::span<const std::int64_t> observed,
                          std::span<const double> probabilities);

}  // namespace gating_test
