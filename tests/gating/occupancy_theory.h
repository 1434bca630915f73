// What theory predicts for the steppers' tests: the binomial and multinomial distributions of
// channel counts, the single-channel transient through a sequence of step matrices, and the
// closed form of independent two-state gates.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gating/step_matrix.h"
#include "tests/support/chi_square.h"

namespace occupancy_theory {

// P(X = x) for X binomial of k trials and probability p (0 <= p <= 1), in long double.
double binomial_probability(std::int64_t x, std::int64_t k, double p);

// The chi-square test of `samples` against the binomial of k trials and p: consecutive values
// grouped so that each group is expected at least 20 times, and one more category for the
// values outside the groups.
gating_test::ChiSquare binomial_chi_square(std::span<const std::int32_t> samples, std::int64_t k,
                                           double p);

// The probability of an occupancy when each channel is in state s with probabilities[s],
// independently: the multinomial distribution.
double multinomial_probability(std::span<const std::int32_t> occupancy,
                               std::span<const double> probabilities);

// One channel's state probabilities after the steps of `matrices`, in their order, from
// `start`: start P_0 P_1 ... (row vector times matrices).
std::vector<double> transient(std::span<const double> start,
                              std::span<const occtools::gating::step_matrix::Matrix> matrices);

// The state probabilities of a channel of `gates` independent gates (state k: k gates open)
// at time t, each gate open at time 0 with probability n0 and opening at `opening`, closing at
// `closing` per ms: k is binomial of `gates` and n(t) = n_inf + (n0 - n_inf) e^(-t / tau),
// n_inf = opening / (opening + closing), tau = 1 / (opening + closing).
std::vector<double> independent_gates(std::int32_t gates, double n0, double opening, double closing,
                                      double t);

// The two-sided p-value of a standard normal deviate z.
double normal_two_sided(double z);

}  // namespace occupancy_theory
