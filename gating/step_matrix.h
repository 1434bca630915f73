// The step matrix P = exp(Q dt) of a scheme (<gating/rates.h>): P[i][j] is the probability
// that one channel in state i is in state j a step of dt ms later, with the rates constant
// within it. Kernel-side (compute) and host-side (of), with the same bits on every backend
// (<gating/ieee_math.h>), so that the per-channel and multinomial steppers serve rates that
// change per cell and per step as well as a clamp where P is made once.
//
// By uniformisation: with lambda the largest total rate out of a state and U = I + Q / lambda
// (a matrix of probabilities),
//   exp(Q dt) = sum over k >= 0 of e^(-lambda h) (lambda h)^k / k! U^k,   h = dt,
// a sum of nonnegative terms, so nothing cancels and tiny probabilities keep their relative
// accuracy. A step with lambda dt above 1 is halved s times until lambda h <= 1, and the sum
// squared s times, each row divided by its sum after each squaring. The series runs to the
// first term whose weight is below 2^-60, and n - 1 terms beyond (at most 21 + n terms), so
// that even the smallest entries (a transition of d steps in the scheme, of order
// (lambda dt)^d) are accurate relative to themselves. Entries are within a few ulp of
// exp(Q dt) (the smallest gather about one ulp per transition of their path) where no halving
// is needed (lambda dt <= 1; each halving can double that error)
// and every row sums to 1 within 1e-15. The cost is about (terms + s) n^3 settled
// multiply-adds.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/rates.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::step_matrix {

struct Matrix {
  std::int32_t states = 0;
  double p[rates::max_states][rates::max_states] = {};
};

// The largest lambda dt taken: beyond it the halvings would pass the exponent range.
inline constexpr double largest_lambda_dt = 0x1p900;

namespace detail {

// c = a b over the first `states` rows and columns, each entry summed over k in increasing
// order. c must not be a or b.
OCC_HOST_DEVICE inline void product(const Matrix& a, const Matrix& b, Matrix& c) {
  const std::int32_t n = a.states;
  c.states = n;
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < n; ++k)
        sum = ieee_math::add(sum, ieee_math::mul(a.p[i][k], b.p[k][j]));
      c.p[i][j] = sum;
    }
}

// to = from with each row divided by its sum, so that the rounding of the squarings cannot
// drift the rows' sums away from 1 (each squaring would double the drift).
OCC_HOST_DEVICE inline void normalise_rows(const Matrix& from, Matrix& to) {
  to.states = from.states;
  for (std::int32_t i = 0; i < from.states; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < from.states; ++j) sum = ieee_math::add(sum, from.p[i][j]);
    for (std::int32_t j = 0; j < from.states; ++j) to.p[i][j] = ieee_math::div(from.p[i][j], sum);
  }
}

}  // namespace detail

// Sets `out` to exp(Q dt) for the scheme's rates and returns ok; or returns bad_state_count,
// bad_rate or bad_step (also for lambda dt above largest_lambda_dt) and leaves `out` as it was.
// dt = 0 and a scheme without transitions give the identity.
OCC_HOST_DEVICE inline rates::Status compute(const rates::Rates& scheme, double dt, Matrix& out) {
  using ieee_math::add;
  using ieee_math::div;
  using ieee_math::mul;
  using ieee_math::sub;
  if (const rates::Status status = rates::check(scheme); status != rates::Status::ok) return status;
  if (rates::check_step(dt) != rates::Status::ok) return rates::Status::bad_step;
  const std::int32_t n = scheme.states;
  double exits[rates::max_states];
  double lambda = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    exits[i] = rates::exit_rate(scheme, i);
    if (exits[i] > lambda) lambda = exits[i];
  }
  const double lambda_dt = mul(lambda, dt);
  if (!(lambda_dt <= largest_lambda_dt)) return rates::Status::bad_step;

  Matrix u;  // U = I + Q / lambda, or the identity where nothing moves
  u.states = n;
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j)
      u.p[i][j] = i == j ? 1.0 : (lambda_dt == 0.0 ? 0.0 : div(scheme.q[i][j], lambda));
    if (lambda_dt != 0.0) u.p[i][i] = div(sub(lambda, exits[i]), lambda);
  }
  if (lambda_dt == 0.0) {
    out = u;
    return rates::Status::ok;
  }

  std::int32_t halvings = 0;
  double lambda_h = lambda_dt;
  while (lambda_h > 1.0) {
    lambda_h = mul(lambda_h, 0.5);
    ++halvings;
  }
  // Horner's scheme from the last term: S = w0 I + U (w1/w0 I + U (...)) with the weights'
  // ratios, w_k / w_(k-1) = lambda h / k. Terms: until the weight falls below 2^-60, and then
  // n - 1 more, so that an entry first reached by a path of d transitions (whose leading term
  // is that of U^d) keeps its relative accuracy too.
  std::int32_t terms = 1;
  for (double weight = 1.0; weight >= 0x1p-60; ++terms)
    weight = mul(weight, div(lambda_h, static_cast<double>(terms)));
  terms += n - 1;
  Matrix sum;
  Matrix scratch;
  sum.states = n;
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) sum.p[i][j] = i == j ? 1.0 : 0.0;
  for (std::int32_t k = terms - 1; k >= 1; --k) {
    // sum = I + (lambda h / k) U sum
    detail::product(u, sum, scratch);
    const double ratio = div(lambda_h, static_cast<double>(k));
    for (std::int32_t i = 0; i < n; ++i)
      for (std::int32_t j = 0; j < n; ++j)
        sum.p[i][j] = add(i == j ? 1.0 : 0.0, mul(ratio, scratch.p[i][j]));
  }
  const double w0 = ieee_math::exp(-lambda_h);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) sum.p[i][j] = mul(w0, sum.p[i][j]);
  for (std::int32_t s = 0; s < halvings; ++s) {
    detail::product(sum, sum, scratch);
    detail::normalise_rows(scratch, sum);
  }
  out = sum;
  return rates::Status::ok;
}

// ok, or bad_state_count, or bad_probabilities: an entry of the first `states` rows and columns
// outside [0, 1] (or NaN), or a row whose sum is not 1 within 1e-12.
OCC_HOST_DEVICE inline rates::Status check(const Matrix& matrix) {
  if (matrix.states < 1 || matrix.states > rates::max_states) return rates::Status::bad_state_count;
  for (std::int32_t i = 0; i < matrix.states; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < matrix.states; ++j) {
      const double entry = matrix.p[i][j];
      if (!(entry >= 0.0 && entry <= 1.0)) return rates::Status::bad_probabilities;
      sum = ieee_math::add(sum, entry);
    }
    const double off = ieee_math::sub(sum, 1.0);
    if (!(off <= 1e-12 && off >= -1e-12)) return rates::Status::bad_probabilities;
  }
  return rates::Status::ok;
}

// exp(Q dt) on the host, the same bits as compute. Throws std::invalid_argument, with
// rates::message's text, for what compute refuses.
Matrix of(const rates::Rates& scheme, double dt);

}  // namespace occtools::gating::step_matrix
