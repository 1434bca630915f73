// A channel's Markov scheme as the steppers take it: n <= 16 states and the rate of each
// transition, which a kernel may compute anew for every cell and every step (from the cell's
// voltage, its ligand concentration, or anything else it holds). Kernel-side and host-side
// alike, with the same bits on both (<gating/ieee_math.h>).
//
// States are numbered 0 to states - 1 here. rates.q[i][j] is the rate, per ms, at which one
// channel in state i moves to state j (i != j); the diagonal is not read.
//
// The steppers refuse what they cannot use with a Status (<gating/status.h>; kernel code
// cannot throw) and leave the occupancy vector and the record as they were.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/status.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace occtools::gating {

// The most states a scheme may have.
inline constexpr std::int32_t max_states = 16;

// A scheme of exactly N states, 1 <= N <= max_states, as the sized steppers take it: their
// loops over states run N times, and nothing holds or copies room for states the scheme does
// not have. q[i][j] is the rate, per ms, from state i to state j (i != j); the diagonal is not
// read.
template <std::int32_t N>
struct Rates {
  static_assert(N >= 1 && N <= max_states, "a scheme has 1 to 16 states");
  static constexpr std::int32_t states = N;
  double q[N][N] = {};
};

// Calls f.template operator()<N>() with N = n, for a state count known only at run time (a
// rates file, an array from Python): one dispatch, outside the loops, picks the sized code.
// Requires 1 <= n <= max_states; for another n it calls nothing and returns a value-initialised
// result (so check n first, as rates::check does).
template <typename F>
OCC_HOST_DEVICE decltype(auto) with_state_count(std::int32_t n, F&& f) {
  switch (n) {
    case 1: return f.template operator()<1>();
    case 2: return f.template operator()<2>();
    case 3: return f.template operator()<3>();
    case 4: return f.template operator()<4>();
    case 5: return f.template operator()<5>();
    case 6: return f.template operator()<6>();
    case 7: return f.template operator()<7>();
    case 8: return f.template operator()<8>();
    case 9: return f.template operator()<9>();
    case 10: return f.template operator()<10>();
    case 11: return f.template operator()<11>();
    case 12: return f.template operator()<12>();
    case 13: return f.template operator()<13>();
    case 14: return f.template operator()<14>();
    case 15: return f.template operator()<15>();
    case 16: return f.template operator()<16>();
  }
  using Result = decltype(f.template operator()<1>());
  if constexpr (!std::is_void_v<Result>) return Result{};
}

namespace detail {

// The state index I as a type, which converts to I in host and device code alike.
template <std::int32_t I>
struct StateIndex {
  OCC_HOST_DEVICE constexpr operator std::int32_t() const { return I; }
};

template <typename F, std::int32_t... I>
OCC_HOST_DEVICE void for_each_index(F& f, std::integer_sequence<std::int32_t, I...>) {
  (f(StateIndex<I>{}), ...);
}

// Calls f(StateIndex<s>{}) for s = 0, 1, ..., N - 1 in order: a loop
// over the states unrolled at compile time, whatever the body holds, so that each index into
// the caller's small arrays (an occupancy vector, its moved counts) is a constant and a GPU
// keeps those arrays in registers instead of on its stack.
template <std::int32_t N, typename F>
OCC_HOST_DEVICE void for_each_state(F&& f) {
  for_each_index(f, std::make_integer_sequence<std::int32_t, N>{});
}

// counts[state] += amount, for 0 <= state < N. On a GPU by a select chain over the N entries,
// so that counts indexed at run time need no stack; on the host by the index.
template <std::int32_t N>
OCC_HOST_DEVICE void add_to_state(std::int32_t* counts, std::int32_t state, std::int32_t amount) {
#if defined(__CUDA_ARCH__)
  for_each_state<N>([&](auto s) { counts[s] += s == state ? amount : 0; });
#else
  counts[state] += amount;
#endif
}

// values[state], for 0 <= state < N: on a GPU by a select chain over the N entries, as
// add_to_state; on the host by the index.
template <std::int32_t N>
OCC_HOST_DEVICE std::int32_t state_value(const std::int32_t* values, std::int32_t state) {
#if defined(__CUDA_ARCH__)
  std::int32_t value = 0;
  for_each_state<N>([&](auto s) { value = s == state ? values[s] : value; });
  return value;
#else
  return values[state];
#endif
}

// The total rate out of state i of the first N states of a scheme (a Rates<N>, or a run-time
// rates::Rates of N states), summed over j in increasing order.
template <std::int32_t N, typename Scheme>
OCC_HOST_DEVICE double exit_rate(const Scheme& scheme, std::int32_t i) {
  double exit = 0.0;
  for (std::int32_t j = 0; j < N; ++j)
    if (j != i) exit = ieee_math::add(exit, scheme.q[i][j]);
  return exit;
}

}  // namespace detail

}  // namespace occtools::gating

namespace occtools::gating::rates {

using gating::max_states;

// The steppers' status, which the chain shares (<gating/status.h>).
using Status = gating::Status;
using gating::message;

struct Rates {
  std::int32_t states = 0;
  double q[max_states][max_states] = {};
};

namespace detail {

// ok, or bad_rate for a rate q[i][j] (i != j, both below `states`) that is negative or not
// finite. Every rate is looked at, with no early exit, so that a kernel's check of a scheme it
// takes is one branch (the steppers' checks of a call are all made before their one branch).
template <typename RateRows>
OCC_HOST_DEVICE Status check_rates(const RateRows& q, std::int32_t states) {
  bool valid = true;
  for (std::int32_t i = 0; i < states; ++i)
    for (std::int32_t j = 0; j < states; ++j)
      if (i != j) valid &= ieee_math::is_finite(q[i][j]) & (q[i][j] >= 0.0);
  return valid ? Status::ok : Status::bad_rate;
}

}  // namespace detail

// ok, or why the scheme cannot be used: bad_state_count, bad_rate.
OCC_HOST_DEVICE inline Status check(const Rates& rates) {
  if (rates.states < 1 || rates.states > max_states) return Status::bad_state_count;
  return detail::check_rates(rates.q, rates.states);
}

// ok, or bad_rate for a rate q[i][j] (i != j) that is negative or not finite.
template <std::int32_t N>
OCC_HOST_DEVICE Status check(const gating::Rates<N>& rates) {
  return detail::check_rates(rates.q, N);
}

// The sized scheme of a run-time one with rates.states == N.
template <std::int32_t N>
OCC_HOST_DEVICE gating::Rates<N> sized(const Rates& rates) {
  gating::Rates<N> out;
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) out.q[i][j] = rates.q[i][j];
  return out;
}

// ok, or bad_step for a step length that is negative or not finite.
OCC_HOST_DEVICE inline Status check_step(double dt) {
  return ieee_math::is_finite(dt) && dt >= 0.0 ? Status::ok : Status::bad_step;
}

// The total rate out of state i, summed over j in increasing order.
OCC_HOST_DEVICE inline double exit_rate(const Rates& rates, std::int32_t i) {
  double exit = 0.0;
  for (std::int32_t j = 0; j < rates.states; ++j)
    if (j != i) exit = ieee_math::add(exit, rates.q[i][j]);
  return exit;
}

// The total rate out of state i of a sized scheme, summed over j in increasing order (the
// same bits as for the run-time scheme).
template <std::int32_t N>
OCC_HOST_DEVICE double exit_rate(const gating::Rates<N>& rates, std::int32_t i) {
  return gating::detail::exit_rate<N>(rates, i);
}

// ok, or bad_occupancy: an entry of x[0..states - 1] is negative, or the entries do not add up
// to `channels`, or `channels` is negative. Requires 1 <= states <= max_states. Every entry is
// looked at, with no early exit, as check's rates are.
OCC_HOST_DEVICE inline Status check_occupancy(const std::int32_t* x, std::int32_t states,
                                              std::int32_t channels) {
  bool valid = true;
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < states; ++i) {
    valid &= x[i] >= 0;
    sum += x[i];
  }
  return valid & (sum == channels) ? Status::ok : Status::bad_occupancy;
}

// The sized check of an occupancy vector x[0..N - 1]: ok or bad_occupancy, as above.
template <std::int32_t N>
OCC_HOST_DEVICE Status check_occupancy(const std::int32_t* x, std::int32_t channels) {
  return check_occupancy(x, N, channels);
}

// A channel of `gates` independent gates, each opening at `opening` and closing at `closing`
// per ms; state k holds the channels with k gates open (state 0 all closed, state `gates` all
// open). A channel with k gates open opens one more at (gates - k) x opening and closes one at
// k x closing. Requires 1 <= gates < max_states; other counts give states = 0, which check
// refuses.
OCC_HOST_DEVICE inline Rates independent_gates(std::int32_t gates, double opening, double closing);

namespace detail {

// The rates of `gates` independent gates into a zeroed scheme's q.
template <typename Scheme>
OCC_HOST_DEVICE void set_independent_gates(std::int32_t gates, double opening, double closing,
                                           Scheme& scheme) {
  for (std::int32_t open = 0; open < gates; ++open) {
    scheme.q[open][open + 1] = ieee_math::mul(static_cast<double>(gates - open), opening);
    scheme.q[open + 1][open] = ieee_math::mul(static_cast<double>(open + 1), closing);
  }
}

}  // namespace detail

OCC_HOST_DEVICE inline Rates independent_gates(std::int32_t gates, double opening, double closing) {
  Rates rates;
  if (gates < 1 || gates >= max_states) return rates;
  rates.states = gates + 1;
  detail::set_independent_gates(gates, opening, closing, rates);
  return rates;
}

// The same scheme sized, Rates<Gates + 1>, with the same bits.
template <std::int32_t Gates>
OCC_HOST_DEVICE gating::Rates<Gates + 1> independent_gates(double opening, double closing) {
  gating::Rates<Gates + 1> rates;
  detail::set_independent_gates(Gates, opening, closing, rates);
  return rates;
}

// Two states, closed (0) and open (1).
OCC_HOST_DEVICE inline Rates two_state(double opening, double closing) {
  return independent_gates(1, opening, closing);
}

// The potassium channel of the 1952 squid-axon model: four independent n gates, five states,
// state 4 (all four open) conducting. independent_gates<4>(alpha_n, beta_n) is its sized form.
OCC_HOST_DEVICE inline Rates potassium(double alpha_n, double beta_n) {
  return independent_gates(4, alpha_n, beta_n);
}

// The 1952 squid-axon rate functions of the potassium gate, per ms, at 6.3 degrees C, with v
// the depolarisation from rest in mV:
//   alpha_n(v) = 0.01 (10 - v) / (exp((10 - v) / 10) - 1)   (0.1 at v = 10, its limit)
//   beta_n(v)  = 0.125 exp(-v / 80)
// With x = (10 - v) / 10 and u = e^x rounded, x / (e^x - 1) = ln(u) / (u - 1), which cancels
// u's rounding near x = 0. Within a few ulp; the same bits on every backend.
OCC_HOST_DEVICE inline double potassium_alpha_n(double v) {
  const double x = ieee_math::div(ieee_math::sub(10.0, v), 10.0);
  const double u = ieee_math::exp(x);
  if (u == 1.0) return 0.1;
  if (u < 0x1p-60) return ieee_math::mul(0.1, -x);  // e^x - 1 is -1 to a double
  if (!ieee_math::is_finite(u)) return 0.0;
  return ieee_math::mul(0.1, ieee_math::div(ieee_math::log(u), ieee_math::sub(u, 1.0)));
}

OCC_HOST_DEVICE inline double potassium_beta_n(double v) {
  return ieee_math::mul(0.125, ieee_math::exp(ieee_math::div(-v, 80.0)));
}

}  // namespace occtools::gating::rates
