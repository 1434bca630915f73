// One channel's step of dt ms: where a channel of each state is one step later, and how a
// uniform draw picks that state.
#pragma once

#include <array>
#include <cstdint>

#include "schemes.h"

namespace gating {

// probabilities[a][b]: the probability that a channel in state a + 1 is in state b + 1 one
// step later.
using StepProbabilities = std::array<std::array<double, max_states>, max_states>;

// exp(Q dt) for the generator Q of the scheme's rates, by uniformisation: with lambda the
// largest total rate out of a state and U = I + Q / lambda, a matrix of probabilities,
//   exp(Q dt) = sum over k >= 0 of exp(-lambda dt) (lambda dt)^k / k! U^k,
// a sum of nonnegative terms, so nothing cancels. A step with lambda dt above 1 is halved until
// it is not, and the result is squared back. Requires dt >= 0.
StepProbabilities step_probabilities(const Scheme& scheme, double dt);

// How a channel picks its state one step later from one uniform draw u in [0, 1]: a channel in
// state a + 1 tests the destinations in the order of destinations[a] (0-based states, the most
// probable first, so that a short step mostly ends at the first test) and takes the first whose
// bound exceeds u. bounds[a][k] is the sum of the probabilities of destinations[a][0] to
// destinations[a][k]; from the last destination that has a positive probability on, it is 2,
// above every draw, so that a draw of 1.0 and the rounding of the sums go to a state that the
// channel can reach.
struct ChannelStep {
  double bounds[max_states][max_states] = {};
  std::int32_t destinations[max_states][max_states] = {};
};

ChannelStep channel_step(const StepProbabilities& probabilities, std::int32_t states);

}  // namespace gating
