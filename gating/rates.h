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

namespace occtools::gating::rates {

// The most states a scheme may have.
inline constexpr std::int32_t max_states = 16;

// The steppers' status, which the chain shares (<gating/status.h>).
using Status = gating::Status;
using gating::message;

struct Rates {
  std::int32_t states = 0;
  double q[max_states][max_states] = {};
};

// ok, or why the scheme cannot be used: bad_state_count, bad_rate.
OCC_HOST_DEVICE inline Status check(const Rates& rates) {
  if (rates.states < 1 || rates.states > max_states) return Status::bad_state_count;
  for (std::int32_t i = 0; i < rates.states; ++i)
    for (std::int32_t j = 0; j < rates.states; ++j)
      if (i != j && (!ieee_math::is_finite(rates.q[i][j]) || rates.q[i][j] < 0.0))
        return Status::bad_rate;
  return Status::ok;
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

// ok, or bad_occupancy: an entry of x[0..states - 1] is negative, or the entries do not add up
// to `channels`, or `channels` is negative. Requires 1 <= states <= max_states.
OCC_HOST_DEVICE inline Status check_occupancy(const std::int32_t* x, std::int32_t states,
                                              std::int32_t channels) {
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < states; ++i) {
    if (x[i] < 0) return Status::bad_occupancy;
    sum += x[i];
  }
  return sum == channels ? Status::ok : Status::bad_occupancy;
}

// A channel of `gates` independent gates, each opening at `opening` and closing at `closing`
// per ms; state k holds the channels with k gates open (state 0 all closed, state `gates` all
// open). A channel with k gates open opens one more at (gates - k) x opening and closes one at
// k x closing. Requires 1 <= gates < max_states; other counts give states = 0, which check
// refuses.
OCC_HOST_DEVICE inline Rates independent_gates(std::int32_t gates, double opening, double closing) {
  Rates rates;
  if (gates < 1 || gates >= max_states) return rates;
  rates.states = gates + 1;
  for (std::int32_t open = 0; open < gates; ++open) {
    rates.q[open][open + 1] = ieee_math::mul(static_cast<double>(gates - open), opening);
    rates.q[open + 1][open] = ieee_math::mul(static_cast<double>(open + 1), closing);
  }
  return rates;
}

// Two states, closed (0) and open (1).
OCC_HOST_DEVICE inline Rates two_state(double opening, double closing) {
  return independent_gates(1, opening, closing);
}

// The potassium channel of the 1952 squid-axon model: four independent n gates, five states,
// state 4 (all four open) conducting.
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
