// Structured schemes: channels made of independent gates, named as such by the user, with their
// step matrix in closed form. Kernel-side and host-side alike, with the same bits on every
// backend (<gating/ieee_math.h> alone).
//
// A GateFamily is `gates` identical gates, each opening at `opening` and closing at `closing`
// per ms, on its own. Its scheme counts the open gates: state k holds the channels with k gates
// open (state 0 all closed, state `gates` all open, the one that conducts in a potassium
// channel), as rates::independent_gates numbers them. A GateProduct is two families in one
// channel, as the sodium channel's three activation gates (m) and one inactivation gate (h):
// state a + (first.gates + 1) b holds the channels with a gates of the first family open and b
// of the second. Its last state, every gate of both open, is the one that conducts; for m^3 h
// (GateProduct{{3, alpha_m, beta_m}, {1, alpha_h, beta_h}}, 8 states) it is state 7, and
// states 0-3 are those with h closed.
//
// The structure is chosen only by naming these types: a scheme given as rates (rates::potassium,
// rates::independent_gates, a rates file) goes through step_matrix::compute, whatever its
// numbers, and rates_of gives the general scheme of a structured one for the steppers that
// take rates (Gillespie), so that both describe the same channel.
//
// step_matrix_of fills P = exp(Q dt) from each gate's 2 x 2 matrix,
//   closed -> open  (o / s)(1 - e^(-s dt))       closed -> closed  (c + o e^(-s dt)) / s
//   open -> closed  (c / s)(1 - e^(-s dt))       open -> open      (o + c e^(-s dt)) / s
// with o, c the gate's opening and closing rates and s = o + c, and then, for a channel with i
// of k gates open, the row i of P is the distribution of the gates open after the step: the
// convolution of those that stay open among the i and those that open among the k - i. Every
// term is a sum or product of nonnegative numbers, so nothing cancels; the gate's entries come
// with 1 - e^(-s dt) and e^(-s dt) beyond double precision (ieee_math::exp_split), and the
// convolutions run in double-double arithmetic (about 106 bits), rounded once per entry. Each
// entry is within 1 ulp of exp(Q dt) (0.56 ulp at most over the test's table of rates 0 and
// 1e-6 to 1e4 per ms and steps 1e-9 to 1e3 ms, for 3 to 16 states). A channel of one gate,
// which needs no powers, is made in doubles from the same e^(-s dt) and 1 - e^(-s dt): within
// 3 ulp (1.8 at most over that table) for a third of the work. Each row sums to 1 within
// 2^-52, for any rates and dt below 2^995; a gate that cannot move (a zero rate) gives exact
// zeros and ones where exp(Q dt) has them. The cost is the gate's matrix (one exp_split and a
// few dozen settled operations), then about k^3 / 6 + 2 k^2 double-double multiply-adds for k
// gates and one per entry for a product, against uniformisation's (terms + n) n^3 for n
// states: about 12, 4 to 6 and 11 times as fast for one gate, four gates and three and one
// gates on the host (bench/gating/step_matrix_bench.cpp). On the device every loop is
// unrolled, so that a kernel making one of these matrices keeps it in registers, with no stack
// frame.
//
// The output is any type with one member `double p[N][N]` (row i = from state i), with N the
// scheme's state count: the sized step matrix StepMatrix<N> of <gating/step_matrix.h> is the
// intended one. For a state count known only at run time (a program's settings, Python), the
// overloads for the run-time step_matrix::Matrix and rates::Rates pick the sized code once.
#pragma once

#include "gating/ieee_math.h"
#include "gating/rates.h"
#include "gating/status.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>
#include <type_traits>

namespace occtools::gating {

// `gates` identical, independent gates (1 <= gates <= 15), each opening at `opening` and
// closing at `closing` per ms.
struct GateFamily {
  std::int32_t gates = 1;
  double opening = 0.0;
  double closing = 0.0;
};

// Two families of gates in one channel: (first.gates + 1) (second.gates + 1) <= 16 states.
struct GateProduct {
  GateFamily first;
  GateFamily second;
};

// The state count of a family or product that check accepts.
OCC_HOST_DEVICE constexpr std::int32_t states_of(const GateFamily& family) {
  return family.gates + 1;
}

OCC_HOST_DEVICE constexpr std::int32_t states_of(const GateProduct& product) {
  return states_of(product.first) * states_of(product.second);
}

namespace detail::gates {

OCC_HOST_DEVICE inline bool is_rate(double rate) {
  return ieee_math::is_finite(rate) && rate >= 0.0;
}

OCC_HOST_DEVICE inline bool has_gate_count(const GateFamily& family) {
  return family.gates >= 1 && family.gates < max_states;
}

// A number as high + low, |low| <= ulp(high) / 2: about 106 bits.
struct Wide {
  double high;
  double low;
};

OCC_HOST_DEVICE inline Wide normalised(double high, double low) {
  const ieee_math::Exact sum = ieee_math::fast_two_sum(high, low);
  return {sum.high, sum.low};
}

OCC_HOST_DEVICE inline Wide plus(const Wide& a, const Wide& b) {
  const ieee_math::Exact sum = ieee_math::two_sum(a.high, b.high);
  return normalised(sum.high, ieee_math::add(sum.low, ieee_math::add(a.low, b.low)));
}

OCC_HOST_DEVICE inline Wide times(const Wide& a, const Wide& b) {
  using ieee_math::add;
  using ieee_math::mul;
  const ieee_math::Exact product = ieee_math::two_product(a.high, b.high);
  return normalised(product.high, add(product.low, add(mul(a.high, b.low), mul(a.low, b.high))));
}

// a / b for b > 0: the quotient rounded, and its remainder's quotient.
OCC_HOST_DEVICE inline Wide quotient(double a, const Wide& b) {
  using ieee_math::div;
  using ieee_math::mul;
  using ieee_math::sub;
  const double q = div(a, b.high);
  const ieee_math::Exact back = ieee_math::two_product(q, b.high);
  const double remainder = sub(sub(sub(a, back.high), back.low), mul(q, b.low));
  return normalised(q, div(remainder, b.high));
}

OCC_HOST_DEVICE inline double rounded(const Wide& a) { return ieee_math::add(a.high, a.low); }

// One gate's step matrix, by rows: from closed, from open.
struct Gate {
  Wide stay_closed;
  Wide to_open;
  Wide to_closed;
  Wide stay_open;
};

// e^(-x) and 1 - e^(-x) for x = high + low >= 0, each within 2^-56 relative.
struct Decay {
  Wide remaining;  // e^(-x)
  Wide moved;      // 1 - e^(-x)
};

OCC_HOST_DEVICE inline Decay decay_of(const Wide& x) {
  using ieee_math::add;
  using ieee_math::mul;
  using ieee_math::sub;
  if (!(x.high <= 746.0)) return {{0.0, 0.0}, {1.0, 0.0}};
  // e^(-high - low) = 2^k (1 + m) (1 - low) to 2^-100, low being below 2^-43
  const ieee_math::ExpSplit split = ieee_math::exp_split(-x.high);
  const ieee_math::Exact one_plus = ieee_math::fast_two_sum(1.0, split.high);
  const double shifted_low = sub(add(one_plus.low, split.low), mul(one_plus.high, x.low));
  if (split.k == 0) {
    // 1 - e^(-x) = -m + low (1 + m), kept apart from e^(-x) so that a small x loses nothing
    const double moved_low = sub(mul(x.low, one_plus.high), split.low);
    return {normalised(one_plus.high, shifted_low), normalised(-split.high, moved_low)};
  }
  if (split.k < -1022) {  // e^(-x) below 2^-1022: its subnormal rounding is all it has
    const double value = add(one_plus.high, shifted_low);
    const double remaining =
        mul(mul(value, ieee_math::power_of_two(split.k + 106)), ieee_math::power_of_two(-106));
    return {{remaining, 0.0}, {1.0, -remaining}};
  }
  const double scale = ieee_math::power_of_two(split.k);
  const Wide remaining = normalised(mul(one_plus.high, scale), mul(shifted_low, scale));
  // 1 - e^(-x) with e^(-x) < 0.71 (k <= -1): at most 1.5 of its error carries over
  const ieee_math::Exact difference = ieee_math::two_sum(1.0, -remaining.high);
  return {remaining, normalised(difference.high, sub(difference.low, remaining.low))};
}

// s dt for s = high + low, as high + low, exact to 2^-104 where neither factor reaches 2^995
// (s does not: gate_of scales it down).
OCC_HOST_DEVICE inline Wide product_of(const Wide& s, double dt) {
  if (!(s.high < 0x1p995 && dt < 0x1p995)) return {ieee_math::mul(s.high, dt), 0.0};
  const ieee_math::Exact product = ieee_math::two_product(s.high, dt);
  if (!ieee_math::is_finite(product.high)) return {product.high, 0.0};
  return normalised(product.high, ieee_math::add(product.low, ieee_math::mul(s.low, dt)));
}

// A gate's rates, their sum s as an exact two-sum, and s dt. Rates whose sum reaches 2^995
// (beyond the exact products' range) are scaled down by 2^-100, and dt up by 2^100 in s dt.
struct GateRates {
  double opening;
  double closing;
  Wide total;
  Wide total_dt;
};

OCC_HOST_DEVICE inline GateRates gate_rates_of(double opening, double closing, double dt) {
  ieee_math::Exact sum = ieee_math::two_sum(opening, closing);
  double time = dt;
  if (!(sum.high < 0x1p995)) {
    opening = ieee_math::mul(opening, 0x1p-100);
    closing = ieee_math::mul(closing, 0x1p-100);
    sum = ieee_math::two_sum(opening, closing);
    time = ieee_math::mul(dt, 0x1p100);
  }
  const Wide total{sum.high, sum.low};
  return {opening, closing, total, product_of(total, time)};
}

// The gate's matrix for rates that check accepts and dt >= 0, finite, with every entry about
// 106 bits (for the powers and products of the families).
OCC_HOST_DEVICE inline Gate gate_of(double opening, double closing, double dt) {
  const Wide one{1.0, 0.0};
  const Wide zero{0.0, 0.0};
  if (dt == 0.0 || (opening == 0.0 && closing == 0.0)) return {one, zero, zero, one};
  const GateRates rates = gate_rates_of(opening, closing, dt);
  const Wide share_open = quotient(rates.opening, rates.total);
  const Wide share_closed = quotient(rates.closing, rates.total);
  const Decay decay = decay_of(rates.total_dt);
  return {plus(share_closed, times(share_open, decay.remaining)), times(share_open, decay.moved),
          times(share_closed, decay.moved), plus(share_open, times(share_closed, decay.remaining))};
}

// A row of two entries, from the chance to leave and the chance to stay, each made directly:
// the larger is taken as 1 minus the smaller, so that neither passes 1 and the row adds up to
// 1 within half an ulp.
OCC_HOST_DEVICE inline void two_entries(double leave, double stay, double& out_leave,
                                        double& out_stay) {
  if (leave <= stay) {
    out_leave = leave;
    out_stay = ieee_math::sub(1.0, leave);
  } else {
    out_leave = ieee_math::sub(1.0, stay);
    out_stay = stay;
  }
}

// The matrix of a channel of one gate, in doubles: e^(-s dt) and 1 - e^(-s dt) from the exact
// s dt rounded once each, the shares o / s and c / s rounded, each entry one product (and one
// sum) of those, the larger of a row 1 minus the smaller: within 3 ulp, for a third of
// gate_of's work.
template <class Matrix>
OCC_HOST_DEVICE void one_gate_matrix(double opening, double closing, double dt, Matrix& out) {
  using ieee_math::add;
  using ieee_math::div;
  using ieee_math::mul;
  if (dt == 0.0 || (opening == 0.0 && closing == 0.0)) {
    out.p[0][0] = 1.0;
    out.p[0][1] = 0.0;
    out.p[1][0] = 0.0;
    out.p[1][1] = 1.0;
    return;
  }
  const GateRates rates = gate_rates_of(opening, closing, dt);
  const Decay decay = decay_of(rates.total_dt);
  const double remaining = rounded(decay.remaining);
  const double moved = rounded(decay.moved);
  const double share_open = div(rates.opening, rates.total.high);
  const double share_closed = div(rates.closing, rates.total.high);
  two_entries(mul(share_open, moved), add(share_closed, mul(share_open, remaining)), out.p[0][1],
              out.p[0][0]);
  two_entries(mul(share_closed, moved), add(share_open, mul(share_closed, remaining)), out.p[1][0],
              out.p[1][1]);
}

// Every loop below runs a number of times known at compile time; unrolled on the device, its
// arrays stay in registers and the kernel needs no stack frame.
#if defined(__CUDA_ARCH__)
#define OCC_GATES_UNROLL _Pragma("unroll")
#else
#define OCC_GATES_UNROLL
#endif

// to = from x (low + high z): from of degree `degree` - 1 >= 0, to of degree `degree`. Either
// apart from from, or the same array (each entry is read before it is written).
OCC_HOST_DEVICE inline void times_linear(const Wide* from, Wide* to, std::int32_t degree,
                                         const Wide& low, const Wide& high) {
  to[degree] = times(from[degree - 1], high);
  OCC_GATES_UNROLL
  for (std::int32_t u = degree - 1; u >= 1; --u)
    to[u] = plus(times(from[u], low), times(from[u - 1], high));
  to[0] = times(from[0], low);
}

// The step matrix of M - 1 identical gates, entry by entry through sink(i, j, entry): row i,
// from i gates open, is the convolution of (to_closed + stay_open z)^i, the i open gates, and
// (stay_closed + to_open z)^(M - 1 - i), the others, each entry summed in increasing order of
// the open gates that stayed open.
template <std::int32_t M, typename Sink>
OCC_HOST_DEVICE void family_matrix(const Gate& gate, Sink&& sink) {
  constexpr std::int32_t k = M - 1;
  // (stay_closed + to_open z)^m for m = 0 to k, power m from closed[m (m + 1) / 2] on
  Wide closed[M * (M + 1) / 2];
  closed[0] = {1.0, 0.0};
  closed[1] = gate.stay_closed;
  closed[2] = gate.to_open;
  OCC_GATES_UNROLL
  for (std::int32_t m = 2; m <= k; ++m)
    times_linear(closed + (m - 1) * m / 2, closed + m * (m + 1) / 2, m, gate.stay_closed,
                 gate.to_open);
  Wide open[M];  // (to_closed + stay_open z)^i
  OCC_GATES_UNROLL
  for (std::int32_t i = 0; i <= k; ++i) {
    if (i == 1) {
      open[0] = gate.to_closed;
      open[1] = gate.stay_open;
    } else if (i > 1) {
      times_linear(open, open, i, gate.to_closed, gate.stay_open);
    }
    const Wide* others = closed + (k - i) * (k - i + 1) / 2;
    OCC_GATES_UNROLL
    for (std::int32_t j = 0; j <= k; ++j) {
      // a factor of degree 0 is 1: the row is the other factor
      if (i == 0 || i == k) {
        sink(i, j, i == 0 ? others[j] : open[j]);
        continue;
      }
      const std::int32_t first = j - (k - i) > 0 ? j - (k - i) : 0;
      const std::int32_t last = j < i ? j : i;
      Wide entry = times(open[first], others[j - first]);
      OCC_GATES_UNROLL
      for (std::int32_t u = first + 1; u <= last; ++u)
        entry = plus(entry, times(open[u], others[j - u]));
      sink(i, j, entry);
    }
  }
}

// The state count N of an output type with one member `double p[N][N]`.
template <class Matrix>
inline constexpr std::int32_t states_of_matrix =
    static_cast<std::int32_t>(std::extent_v<decltype(Matrix::p), 0>);

// f.template operator()<A, N / A>() for the A of the run-time `first_states`, over the
// divisors A of N with 2 <= A <= N / 2; bad_state_count for another.
template <std::int32_t N, std::int32_t A = 2, typename F>
OCC_HOST_DEVICE Status with_factor_states(std::int32_t first_states, F&& f) {
  if constexpr (A > N / 2) {
    return Status::bad_state_count;
  } else {
    if constexpr (N % A == 0)
      if (first_states == A) return f.template operator()<A, N / A>();
    return with_factor_states<N, A + 1>(first_states, f);
  }
}

}  // namespace detail::gates

// ok, or why the family cannot be used: bad_state_count (gates not 1 to 15), bad_rate (a rate
// negative or not finite).
OCC_HOST_DEVICE inline Status check(const GateFamily& family) {
  if (!detail::gates::has_gate_count(family)) return Status::bad_state_count;
  if (!detail::gates::is_rate(family.opening) || !detail::gates::is_rate(family.closing))
    return Status::bad_rate;
  return Status::ok;
}

// ok, or bad_state_count (a family with no gate, or more than 16 states in all), or bad_rate.
OCC_HOST_DEVICE inline Status check(const GateProduct& product) {
  if (!detail::gates::has_gate_count(product.first) ||
      !detail::gates::has_gate_count(product.second) || states_of(product) > max_states)
    return Status::bad_state_count;
  if (const Status status = check(product.first); status != Status::ok) return status;
  return check(product.second);
}

// Sets `out` to the family's general scheme, the same numbers as rates::independent_gates,
// and returns ok; or returns what check refuses, or bad_state_count for N != gates + 1, and
// leaves `out` as it was.
template <std::int32_t N>
OCC_HOST_DEVICE Status rates_of(const GateFamily& family, Rates<N>& out) {
  if (const Status status = check(family); status != Status::ok) return status;
  if (states_of(family) != N) return Status::bad_state_count;
  Rates<N> scheme;
  for (std::int32_t open = 0; open < N - 1; ++open) {
    scheme.q[open][open + 1] = ieee_math::mul(static_cast<double>(N - 1 - open), family.opening);
    scheme.q[open + 1][open] = ieee_math::mul(static_cast<double>(open + 1), family.closing);
  }
  out = scheme;
  return Status::ok;
}

// Sets `out` to the product's general scheme, state a + (first.gates + 1) b with a gates of the
// first family open and b of the second, and returns ok; or returns what check refuses, or
// bad_state_count for N != states_of(product), and leaves `out` as it was.
template <std::int32_t N>
OCC_HOST_DEVICE Status rates_of(const GateProduct& product, Rates<N>& out) {
  if (const Status status = check(product); status != Status::ok) return status;
  if (states_of(product) != N) return Status::bad_state_count;
  return detail::gates::with_factor_states<N>(
      states_of(product.first), [&]<std::int32_t A, std::int32_t B>() {
        Rates<N> scheme;
        for (std::int32_t s = 0; s < N; ++s) {
          const std::int32_t a = s % A;
          const std::int32_t b = s / A;
          if (a < A - 1)
            scheme.q[s][s + 1] =
                ieee_math::mul(static_cast<double>(A - 1 - a), product.first.opening);
          if (a > 0)
            scheme.q[s][s - 1] = ieee_math::mul(static_cast<double>(a), product.first.closing);
          if (b < B - 1)
            scheme.q[s][s + A] =
                ieee_math::mul(static_cast<double>(B - 1 - b), product.second.opening);
          if (b > 0)
            scheme.q[s][s - A] = ieee_math::mul(static_cast<double>(b), product.second.closing);
        }
        out = scheme;
        return Status::ok;
      });
}

namespace detail::gates {

// ok, or what a closed-form step matrix of N states refuses in the structure and dt: what
// check refuses, bad_state_count for a structure of other than N states, or bad_step.
template <std::int32_t N, class Structure>
OCC_HOST_DEVICE Status check_closed_form(const Structure& structure, double dt) {
  if (const Status status = check(structure); status != Status::ok) return status;
  if (states_of(structure) != N) return Status::bad_state_count;
  if (rates::check_step(dt) != Status::ok) return Status::bad_step;
  return Status::ok;
}

}  // namespace detail::gates

// Sets out.p to the family's step matrix exp(Q dt) in closed form and returns ok; or returns
// what check refuses, bad_state_count for a matrix of other than gates + 1 states, or bad_step
// for dt negative or not finite, and leaves `out` as it was. dt = 0 gives the identity.
template <class Matrix>
OCC_HOST_DEVICE Status step_matrix_of(const GateFamily& family, double dt, Matrix& out) {
  constexpr std::int32_t N = detail::gates::states_of_matrix<Matrix>;
  static_assert(N >= 2 && N <= max_states, "a family of gates has 2 to 16 states");
  if (const Status status = detail::gates::check_closed_form<N>(family, dt); status != Status::ok)
    return status;
  if constexpr (N == 2) {
    detail::gates::one_gate_matrix(family.opening, family.closing, dt, out);
  } else {
    detail::gates::family_matrix<N>(
        detail::gates::gate_of(family.opening, family.closing, dt),
        [&out](std::int32_t i, std::int32_t j, const detail::gates::Wide& entry) {
          out.p[i][j] = detail::gates::rounded(entry);
        });
  }
  return Status::ok;
}

// Sets out.p to the product's step matrix in closed form, the product of its families' entries
// (P[a + A b][a' + A b'] = P_first[a][a'] P_second[b][b'], A = first.gates + 1) and returns
// ok; or returns what check refuses, bad_state_count for a matrix of other than
// states_of(product) states, or bad_step, and leaves `out` as it was.
template <class Matrix>
OCC_HOST_DEVICE Status step_matrix_of(const GateProduct& product, double dt, Matrix& out) {
  constexpr std::int32_t N = detail::gates::states_of_matrix<Matrix>;
  static_assert(N >= 1 && N <= max_states, "a scheme has 1 to 16 states");
  if (const Status status = detail::gates::check_closed_form<N>(product, dt); status != Status::ok)
    return status;
  using detail::gates::Wide;
  return detail::gates::with_factor_states<N>(
      states_of(product.first), [&]<std::int32_t A, std::int32_t B>() {
        Wide first[A][A];
        Wide second[B][B];
        detail::gates::family_matrix<A>(
            detail::gates::gate_of(product.first.opening, product.first.closing, dt),
            [&first](std::int32_t i, std::int32_t j, const Wide& entry) { first[i][j] = entry; });
        detail::gates::family_matrix<B>(
            detail::gates::gate_of(product.second.opening, product.second.closing, dt),
            [&second](std::int32_t i, std::int32_t j, const Wide& entry) { second[i][j] = entry; });
        OCC_GATES_UNROLL
        for (std::int32_t s = 0; s < N; ++s) {
          OCC_GATES_UNROLL
          for (std::int32_t t = 0; t < N; ++t)
            out.p[s][t] = detail::gates::rounded(
                detail::gates::times(first[s % A][t % A], second[s / A][t / A]));
        }
        return Status::ok;
      });
}

namespace detail::gates {

template <std::int32_t N>
struct SizedMatrix {
  double p[N][N];
};

// The run-time layer's one dispatch: the sized call for N = states_of(structure), its result
// copied into the run-time type, once check has accepted the structure.
template <typename Structure>
OCC_HOST_DEVICE Status run_time_step_matrix(const Structure& structure, double dt,
                                            step_matrix::Matrix& out) {
  if (const Status status = check(structure); status != Status::ok) return status;
  return with_state_count(states_of(structure), [&]<std::int32_t N>() {
    if constexpr (N < 2) {
      return Status::bad_state_count;  // no family or product has fewer than 2 states
    } else {
      SizedMatrix<N> sized;
      if (const Status status = step_matrix_of(structure, dt, sized); status != Status::ok)
        return status;
      out.states = N;
      for (std::int32_t i = 0; i < N; ++i)
        for (std::int32_t j = 0; j < N; ++j) out.p[i][j] = sized.p[i][j];
      return Status::ok;
    }
  });
}

template <typename Structure>
OCC_HOST_DEVICE Status run_time_rates(const Structure& structure, rates::Rates& out) {
  if (const Status status = check(structure); status != Status::ok) return status;
  return with_state_count(states_of(structure), [&]<std::int32_t N>() {
    Rates<N> sized;
    if (const Status status = rates_of(structure, sized); status != Status::ok) return status;
    out = rates::Rates{};
    out.states = N;
    for (std::int32_t i = 0; i < N; ++i)
      for (std::int32_t j = 0; j < N; ++j) out.q[i][j] = sized.q[i][j];
    return Status::ok;
  });
}

}  // namespace detail::gates

// The run-time layer, for a state count known only at run time (a program's settings, Python):
// the same bits as the sized calls, out.states set to the structure's state count and its
// first rows and columns filled; or what the sized calls refuse, with `out` as it was. For the
// host: a kernel that calls these holds all sixteen sizes in every call (a stack frame of
// kilobytes); it should pick the sized calls once, outside its loops, with with_state_count.
OCC_HOST_DEVICE inline Status step_matrix_of(const GateFamily& family, double dt,
                                             step_matrix::Matrix& out) {
  return detail::gates::run_time_step_matrix(family, dt, out);
}

OCC_HOST_DEVICE inline Status step_matrix_of(const GateProduct& product, double dt,
                                             step_matrix::Matrix& out) {
  return detail::gates::run_time_step_matrix(product, dt, out);
}

OCC_HOST_DEVICE inline Status rates_of(const GateFamily& family, rates::Rates& out) {
  return detail::gates::run_time_rates(family, out);
}

OCC_HOST_DEVICE inline Status rates_of(const GateProduct& product, rates::Rates& out) {
  return detail::gates::run_time_rates(product, out);
}

}  // namespace occtools::gating

#undef OCC_GATES_UNROLL
