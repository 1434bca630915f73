// The Gillespie stepper: one step of dt ms of a cell's occupancy vector, event by event, given
// the rates (<gating/rates.h>) that hold in the cell during the step. Its cost follows the
// number of transitions in the step, not the number of channels or P: no step matrix is made.
// Kernel-side, drawing from a Saru record (or anything with draw_double() giving doubles in
// [0, 1]), the same bits on every backend (<gating/ieee_math.h>).
//
// With the rates constant within the step, the occupancy is a continuous-time Markov chain
// whose events come at total rate Lambda = sum over i of x_i sum over j != i of q[i][j]: the
// waiting time to the next event is exponential, -ln(u) / Lambda for a draw u (a draw of 0.0
// is a wait beyond the step), and the event moves one channel from i to j with probability
// x_i q[i][j] / Lambda, picked by a second draw. Events are simulated until the next one falls
// after dt, so the vector at dt has exactly the chain's distribution; each step starts afresh
// (the chain is memoryless), which is what rates that change from step to step need. Each
// event costs two draws, one ln (ieee_math::log) and O(n) arithmetic; an expected
// Lambda dt events per step.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/rates.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::gillespie {

// The index below `count` that a target in [0, total) picks by the running sums of
// weights[0..count - 1]; targets at or beyond the last sum (by rounding) take the last index
// with a positive weight. The target is reduced to its offset within the picked weight.
OCC_HOST_DEVICE inline std::int32_t pick(const double* weights, std::int32_t count,
                                         double& target) {
  std::int32_t last_positive = 0;
  double before = 0.0;
  double before_last_positive = 0.0;
  for (std::int32_t k = 0; k < count; ++k) {
    if (weights[k] <= 0.0) continue;
    const double after = ieee_math::add(before, weights[k]);
    if (target < after) {
      target = ieee_math::sub(target, before);
      return k;
    }
    last_positive = k;
    before_last_positive = before;
    before = after;
  }
  target = ieee_math::sub(target, before_last_positive);
  return last_positive;
}

// Moves the cell's occupancy x[0..rates.states - 1], summing to `channels`, over one step of
// dt ms. Returns ok; or bad_state_count, bad_rate (a rate negative or not finite), bad_step
// (dt negative or not finite) or bad_occupancy (an entry negative, or the entries do not add
// up to `channels`), with x and the draws untouched. m = 0, n = 1 and dt = 0 draw nothing.
template <typename Draws>
OCC_HOST_DEVICE rates::Status step(const rates::Rates& scheme, double dt, std::int32_t channels,
                                   std::int32_t* x, Draws& draws) {
  using ieee_math::add;
  using ieee_math::div;
  using ieee_math::mul;
  if (const rates::Status status = rates::check(scheme); status != rates::Status::ok) return status;
  if (rates::check_step(dt) != rates::Status::ok) return rates::Status::bad_step;
  const std::int32_t n = scheme.states;
  if (const rates::Status status = rates::check_occupancy(x, n, channels);
      status != rates::Status::ok)
    return status;
  double exits[rates::max_states];
  for (std::int32_t i = 0; i < n; ++i) exits[i] = rates::exit_rate(scheme, i);
  double weights[rates::max_states];  // x_i times the exit rate of state i
  double t = 0.0;
  for (;;) {
    double total = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
      weights[i] = mul(static_cast<double>(x[i]), exits[i]);
      total = add(total, weights[i]);
    }
    if (total == 0.0 || dt == 0.0) break;
    const double u = draws.draw_double();
    if (u == 0.0) break;
    t = add(t, div(-ieee_math::log(u), total));
    if (t > dt) break;
    double target = mul(draws.draw_double(), total);
    const std::int32_t from = pick(weights, n, target);
    // The destination by the rates out of `from` (its diagonal is not a rate), with the
    // target's offset per channel.
    double out_of[rates::max_states];
    for (std::int32_t j = 0; j < n; ++j) out_of[j] = j == from ? 0.0 : scheme.q[from][j];
    double offset = div(target, static_cast<double>(x[from]));
    const std::int32_t to = pick(out_of, n, offset);
    --x[from];
    ++x[to];
  }
  return rates::Status::ok;
}

}  // namespace occtools::gating::gillespie
