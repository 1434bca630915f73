// The Markov schemes of one channel that the reference simulation gates: a scheme has `states`
// states, numbered from 1, and a rate for each transition between two of them.
#pragma once

#include <cstdint>

namespace gating {

// The most states a scheme may have.
inline constexpr std::int32_t max_states = 8;

// rates[a][b] is the rate, per ms, at which a channel in state a + 1 moves to state b + 1
// (0-based indices, a != b); the diagonal is not used.
struct Scheme {
  std::int32_t states = 0;
  double rates[max_states][max_states] = {};
};

// A channel of `gates` independent gates, each opening at `opening` and closing at `closing`
// per ms; state k + 1 holds the channels with k gates open, so state 1 is all closed and state
// gates + 1 all open. A channel with k gates open opens one more at (gates - k) x opening and
// closes one at k x closing. Requires 1 <= gates < max_states.
Scheme independent_gates(std::int32_t gates, double opening, double closing);

// Two states, closed (1) and open (2).
inline Scheme two_state(double opening, double closing) {
  return independent_gates(1, opening, closing);
}

// The potassium channel of the 1952 squid-axon model: four independent n gates, five states,
// state 5 (all four open) conducting.
inline Scheme potassium(double alpha_n, double beta_n) {
  return independent_gates(4, alpha_n, beta_n);
}

// The 1952 squid-axon rate functions of the potassium gate, per ms, at 6.3 degrees C, with v
// the depolarisation from rest in mV (today's sign convention):
//   alpha_n(v) = 0.01 (10 - v) / (exp((10 - v) / 10) - 1)   (0.1 at v = 10, its limit)
//   beta_n(v)  = 0.125 exp(-v / 80)
double potassium_alpha_n(double v);
double potassium_beta_n(double v);

}  // namespace gating
