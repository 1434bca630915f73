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
//
// Every matrix made is one that step_matrix::check, and so the steppers' make_table, accept:
// each entry lies in [0, 1] (an entry that rounding carries above 1, a probability within
// 2^-52 of 1, is 1), and the row of an absorbing state (no rate out of it) is exactly the
// identity's.
//
// The sized code, StepMatrix<N> and compute/check over Rates<N>, holds and loops over exactly
// N states. The run-time Matrix (room for 16 states, its count in `states`) stays for a state
// count known only at run time: its calls pick the sized code once, by the count, and give
// the same bits. The pick holds an instance for every count from 1 to 16, so a kernel that
// knows its count calls the sized code.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/rates.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating {

// The step matrix of a scheme of exactly N states: p[i][j] from state i to state j. compute
// writes every entry; a default-initialised StepMatrix holds nothing defined.
template <std::int32_t N>
struct StepMatrix {
  double p[N][N];
};

}  // namespace occtools::gating

namespace occtools::gating::step_matrix {

// The run-time step matrix: the first `states` rows and columns are the matrix.
struct Matrix {
  std::int32_t states = 0;
  double p[rates::max_states][rates::max_states] = {};
};

// The largest lambda dt taken: beyond it the halvings would pass the exponent range.
inline constexpr double largest_lambda_dt = 0x1p900;

// The most that a row's sum may differ from 1 for check (and so for the steppers' tables).
inline constexpr double row_sum_tolerance = 1e-12;

namespace detail {

// c = a b, each entry summed over k in increasing order. c must not be a or b.
template <std::int32_t N>
OCC_HOST_DEVICE void product(const StepMatrix<N>& a, const StepMatrix<N>& b, StepMatrix<N>& c) {
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < N; ++k)
        sum = ieee_math::add(sum, ieee_math::mul(a.p[i][k], b.p[k][j]));
      c.p[i][j] = sum;
    }
}

// to = from with each row divided by its sum, so that the rounding of the squarings cannot
// drift the rows' sums away from 1 (each squaring would double the drift).
template <std::int32_t N>
OCC_HOST_DEVICE void normalise_rows(const StepMatrix<N>& from, StepMatrix<N>& to) {
  for (std::int32_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j) sum = ieee_math::add(sum, from.p[i][j]);
    for (std::int32_t j = 0; j < N; ++j) to.p[i][j] = ieee_math::div(from.p[i][j], sum);
  }
}

// out's first N rows and columns = the identity.
template <std::int32_t N, typename Out>
OCC_HOST_DEVICE void write_identity(Out& out) {
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) out.p[i][j] = i == j ? 1.0 : 0.0;
}

// exp(Q dt) into out's first N rows and columns (out a StepMatrix<N> or a run-time Matrix), for
// a scheme (a Rates<N> or a run-time rates::Rates of N states) and dt that the caller has
// checked; or bad_step for lambda dt above largest_lambda_dt, out untouched.
template <std::int32_t N, typename Scheme, typename Out>
OCC_HOST_DEVICE Status exponential(const Scheme& scheme, double dt, Out& out) {
  using ieee_math::add;
  using ieee_math::div;
  using ieee_math::mul;
  using ieee_math::sub;
  double exits[N];
  double lambda = 0.0;
  for (std::int32_t i = 0; i < N; ++i) {
    exits[i] = gating::detail::exit_rate<N>(scheme, i);
    if (exits[i] > lambda) lambda = exits[i];
  }
  const double lambda_dt = mul(lambda, dt);
  if (!(lambda_dt <= largest_lambda_dt)) return Status::bad_step;
  if (lambda_dt == 0.0) {  // nothing moves
    write_identity<N>(out);
    return Status::ok;
  }

  StepMatrix<N> u;  // U = I + Q / lambda
  for (std::int32_t i = 0; i < N; ++i) {
    for (std::int32_t j = 0; j < N; ++j) u.p[i][j] = i == j ? 1.0 : div(scheme.q[i][j], lambda);
    u.p[i][i] = div(sub(lambda, exits[i]), lambda);
  }

  std::int32_t halvings = 0;
  double lambda_h = lambda_dt;
  while (lambda_h > 1.0) {
    lambda_h = mul(lambda_h, 0.5);
    ++halvings;
  }
  // Horner's scheme from the last term: S = w0 I + U (w1/w0 I + U (...)) with the weights'
  // ratios, w_k / w_(k-1) = lambda h / k. Terms: until the weight falls below 2^-60, and then
  // N - 1 more, so that an entry first reached by a path of d transitions (whose leading term
  // is that of U^d) keeps its relative accuracy too.
  std::int32_t terms = 1;
  for (double weight = 1.0; weight >= 0x1p-60; ++terms)
    weight = mul(weight, div(lambda_h, static_cast<double>(terms)));
  terms += N - 1;
  StepMatrix<N> sum;
  StepMatrix<N> scratch;
  write_identity<N>(sum);
  for (std::int32_t k = terms - 1; k >= 1; --k) {
    // sum = I + (lambda h / k) U sum
    product(u, sum, scratch);
    const double ratio = div(lambda_h, static_cast<double>(k));
    for (std::int32_t i = 0; i < N; ++i)
      for (std::int32_t j = 0; j < N; ++j)
        sum.p[i][j] = add(i == j ? 1.0 : 0.0, mul(ratio, scratch.p[i][j]));
  }
  const double w0 = ieee_math::exp(-lambda_h);
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) sum.p[i][j] = mul(w0, sum.p[i][j]);
  for (std::int32_t s = 0; s < halvings; ++s) {
    product(sum, sum, scratch);
    normalise_rows(scratch, sum);
  }
  // Every entry is a sum of nonnegative terms; rounding can carry one within 2^-52 of 1 above
  // 1 (an absorbing state's diagonal, or a state whose exit is tiny beside lambda), which is
  // then 1. An absorbing state's row is otherwise zero, so its diagonal is exactly 1.
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j)
      out.p[i][j] = i == j && exits[i] == 0.0 ? 1.0 : sum.p[i][j] > 1.0 ? 1.0 : sum.p[i][j];
  return Status::ok;
}

// ok, or bad_probabilities, for the first N rows and columns of a StepMatrix<N> or a run-time
// Matrix.
template <std::int32_t N, typename Matrix_>
OCC_HOST_DEVICE Status check_entries(const Matrix_& matrix) {
  for (std::int32_t i = 0; i < N; ++i) {
    double sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j) {
      const double entry = matrix.p[i][j];
      if (!(entry >= 0.0 && entry <= 1.0)) return Status::bad_probabilities;
      sum = ieee_math::add(sum, entry);
    }
    const double off = ieee_math::sub(sum, 1.0);
    if (!(off <= row_sum_tolerance && off >= -row_sum_tolerance)) return Status::bad_probabilities;
  }
  return Status::ok;
}

}  // namespace detail

// Sets `out` to exp(Q dt) for the scheme's rates and returns ok; or returns bad_rate or
// bad_step (also for lambda dt above largest_lambda_dt) and leaves `out` as it was. dt = 0 and
// a scheme without transitions give the identity. Its frame holds three N x N matrices.
template <std::int32_t N>
OCC_HOST_DEVICE Status compute(const Rates<N>& scheme, double dt, StepMatrix<N>& out) {
  if (const Status status = rates::check(scheme); status != Status::ok) return status;
  if (rates::check_step(dt) != Status::ok) return Status::bad_step;
  return detail::exponential<N>(scheme, dt, out);
}

// The run-time form: as above, or bad_state_count for a scheme that has not 1 to 16 states.
// Writes out.states and the first states rows and columns of out.p, the same bits as the
// sized compute.
OCC_HOST_DEVICE inline rates::Status compute(const rates::Rates& scheme, double dt, Matrix& out) {
  if (const Status status = rates::check(scheme); status != Status::ok) return status;
  if (rates::check_step(dt) != Status::ok) return Status::bad_step;
  const Status status = with_state_count(
      scheme.states, [&]<std::int32_t N>() { return detail::exponential<N>(scheme, dt, out); });
  if (status == Status::ok) out.states = scheme.states;
  return status;
}

// ok, or bad_probabilities: an entry outside [0, 1] (or NaN), or a row whose sum is not 1
// within row_sum_tolerance.
template <std::int32_t N>
OCC_HOST_DEVICE Status check(const StepMatrix<N>& matrix) {
  return detail::check_entries<N>(matrix);
}

// The run-time form: as above over the first `states` rows and columns, or bad_state_count.
OCC_HOST_DEVICE inline rates::Status check(const Matrix& matrix) {
  if (matrix.states < 1 || matrix.states > rates::max_states) return Status::bad_state_count;
  return with_state_count(matrix.states,
                          [&]<std::int32_t N>() { return detail::check_entries<N>(matrix); });
}

// exp(Q dt) on the host, the same bits as compute. Throws std::invalid_argument, with
// rates::message's text, for what compute refuses.
Matrix of(const rates::Rates& scheme, double dt);

}  // namespace occtools::gating::step_matrix
