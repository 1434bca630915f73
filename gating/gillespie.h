// The Gillespie stepper: one step of dt ms of a cell's occupancy vector, event by event, given
// the rates (<gating/rates.h>) that hold in the cell during the step. Its cost follows the
// number of transitions in the step, not the number of channels or P: no step matrix is made.
// Kernel-side, drawing from a Saru record (or anything copyable with draw_double() giving
// doubles in [0, 1]), the same bits on every backend (<gating/ieee_math.h>).
//
// With the rates constant within the step, the occupancy is a continuous-time Markov chain
// whose events come at total rate R = sum over i of x_i sum over j != i of q[i][j]: the
// waiting time to the next event is exponential, -ln(u) / R for a draw u (a draw of 0.0 is a
// wait beyond the step), and the event moves one channel from i to j with probability
// x_i q[i][j] / R, picked by a second draw. Events are simulated until the next one falls
// after dt, so the vector at dt has exactly the chain's distribution; each step starts afresh
// (the chain is memoryless), which is what rates that change from step to step need. Each
// event costs two draws, bounds on one ln (below) and O(n) arithmetic.
//
// Waits decided by bounds. The exact path (the bits this stepper gives) adds each wait to the
// step's clock as t = t + (-log(u)) / R, with ieee_math's log, add and div, and ends the step
// at the first t > dt. Computing that log is most of a pass's work, and a pass never needs its
// value, only which side of dt the clock falls on. So a pass computes, in a few operations,
// bounds low <= (1 - 2^-42) w and high >= (1 + 2^-42) w on w = -log(u) (detail::wait_bounds),
// and keeps a clock of bounds low_t <= t <= high_t on the exact path's t, advanced by
// multiplying by i = 1/R rounded (once per total rate) rather than dividing. IEEE rounding is
// monotone (a larger exact result never rounds to a smaller double), so add is
// non-decreasing in each argument; and for R in [2^-1021, 2^1021], i is normal and within
// 2^-53 of 1/R, so low i <= (1 - 2^-42)(1 + 2^-53) w / R < w / R exactly, and rounded,
// low x i <= w / R rounded, which is the exact path's div(w, R); likewise high x i >= it. So
//   low_t + low x i  <=  t + w / R  <=  high_t + high x i   (each side as rounded):
// the clock holds the exact path's t after every pass (other R leave every wait undecided,
// which no valid cell's rates come near). When its low side exceeds dt, the exact path ends
// the step here; when its high side is at most dt, the exact path makes an event; both take
// the same draws, so the record and the vector stay the exact path's. Else (undecided) the
// step is made again from its start (the vector and the record as the last step left them)
// with exact waits, as the exact path makes it. In the coupled workload of bench/gating about
// one step in three hundred is made again.
// The bounds. For u in [2^-1022, 1], u = 2^e (1 + f) with e <= 0 and sqrt(1/2) < 1 + f <=
// sqrt(2) rounded up (ieee_math::log_argument, f exact), so -0.293 < f < 0.415, and
// -ln u = r = -e ln 2 - ln(1 + f). With q = 1 - f/2 + f^2/3 and v = -e ln 2 - f q:
//  - for f >= 0, ln(1 + f) = f - f^2/2 + f^3/3 - f^4/4 + ... alternates with terms falling
//    to 0, so f q - f^4/4 <= ln(1 + f) <= f q;
//  - for f < 0, -ln(1 + f) = sum over k >= 1 of |f|^k / k, whose terms past the third sum to
//    at most |f|^4 / (4 (1 - |f|)) < 0.36 f^4;
// so v <= r <= v + 0.36 f^4. Computed with the double ln 2 and 1/3 and one rounding per
// operation (eps = 2^-53; f/2, 1 - 2^-40, 1 + 2^-40 and their halves are exact), q is within
// 4 eps of itself, e ln 2 within 2 eps, v within 8 eps (|e| ln 2 + |f q|), and low =
// (1 - 2^-40) v and high = (1 + 2^-40) (v + f^4 / 2), computed from it, are each within
// 10 eps (|e| ln 2 + |f q| + f^4) of their values. No cancellation makes that large against v:
// |e| ln 2 + |f q| + f^4 <= 3.2 v (for e = 0, u = 1 + f <= 1 and v = |f| q; for e = -1,
// v >= ln 2 - 0.354; for e <= -2, v >= 1.03), and 32 eps = 2^-48. So
// low <= (1 - 2^-40)(1 + 2^-47) v < (1 - 2^-41) r and high >= (1 + 2^-40)
// (1 - 2^-47) r > (1 + 2^-41) r. ieee_math::log is within 2 ulp of ln u (tested in
// tests/gating/ieee_math_test.cpp), a relative 2^-51, so low < (1 - 2^-41) r <= (1 - 2^-42) w
// and high > (1 + 2^-41) r >= (1 + 2^-42) w. At u = 1 all are 0. A pass leaves any other u
// (subnormal, above 1, NaN) undecided, with no bounds made; a draw of 0.0 ends the step on
// both paths. The bounds are at most 0.015 apart, so few waits fall between them.
// Before the bounds, the first pass of a step tries the wait's least value: -ln u >= 1 - u for
// u in (0, 1], and 1 - u rounded times 1 - 2^-40 is at most (1 - 2^-41)(1 - u) <=
// (1 - 2^-42) w (the subtraction is exact for u >= 1/2 and within eps of itself below), so it
// is a lower bound of the kind above. When it puts the wait beyond dt (the clock is at 0), the
// pass ends the step with one subtraction and two multiplications; the step's clock is not
// needed after it. Most steps of a cell whose total rate is small end so, at their first pass
// (a population of closed channels at rest). Later passes, which a step of many events makes
// many of, go straight to the bounds: on a GPU whose FP64 rate is low, the test would cost
// them more than it saves.
//
// Several steps in one loop. steps<N> makes k steps of dt with the same rates as one loop
// whose every pass either makes an event or ends the current step (its wait fell beyond dt, the
// draw consumed, the next step starting at t = 0 with a fresh wait): the draws, the vectors
// and the refusals are exactly those of k calls of step in a row that stop at the first
// refusal; step is steps with k = 1.
// On a GPU this is what keeps a warp's lanes together: with one loop per step, a lane whose
// step has ended waits for the lane with the most events of that step, step after step; with
// one loop for the k steps, it goes on with its next step, and the lanes wait only once, for
// the lane with the most events of all k steps.
//
// Bounded work. R never exceeds Lambda = m x the largest exit rate of the scheme (m the
// channels), so a step makes Lambda dt events or fewer on average. A step refuses, before it
// draws or changes anything, with too_many_events when
//  - an exit rate (a sum of finite rates) overflows, or Lambda exceeds 2^1023 (so that no sum
//    of the weights can overflow), or
//  - the expected events Lambda dt exceed event_limit = 2^16.
// The limit is set by the time a call may take. An event is some hundred dependent double
// operations (the ln, the weights, the two picks) and two draws: at a latency of about ten
// cycles each, about a microsecond on one GPU thread at 1.4 GHz (a few tens of nanoseconds on
// a CPU core). A call that is taken on then costs some 0.07 s of its thread on average and at
// most 0.26 s, at the cap below with the step made again: well under a second, whatever the
// rates (how many steps a launch makes stays the caller's choice). The limit still takes what
// users run: 10^4 channels at an exit rate of 60 per ms in steps of 0.1 ms are 6 10^4 expected
// events.
//
// The limit and the cap below are per step: the rates hold for every step of a call of steps,
// so each of its steps has the same expected events, and the call is refused before anything
// changes exactly when its first step would be; a call's time grows with its count of steps,
// the caller's choice (as does a launch's that calls step k times).
//
// The limit bounds the mean, not the loop: a step also stops at event_cap = 2^17 events, and
// refuses with cap_reached, the vector and the record restored as they were before the step
// (for steps: after the steps before it, which it reports; at most 2 k (event_cap + 1) passes,
// a step made again counting twice).
// For a valid call the chance of reaching the cap is below 2^-64 (in fact below e^-25000):
// the events of the chain are a thinning of a Poisson process of rate Lambda (uniformisation:
// at every point of the Poisson process, a channel moves with probability R / Lambda <= 1, up
// to the rounding of R), so the number N of events within dt is at most a Poisson count of
// mean mu = Lambda dt <= 2^16.
// The Chernoff bound P(Poisson(mu) >= c) <= e^-mu (e mu / c)^c grows with mu for c > mu, so
// at c = 2^17 >= 2 mu it is at most its value at mu = 2^16, c = 2 mu:
//   e^-mu (e / 2)^(2 mu) = e^(-(2 ln 2 - 1) mu) = e^(-0.386 x 65536) < e^-25000
// (for any mean mu >= 115 the chance of 2 mu events is already below 2^-64). Only draws that
// no record gives reach the cap: a source that keeps drawing 1.0 (a wait of 0), say.
//
// The stepper keeps the vector and the record in copies while it steps and writes both back
// when the step ends, and makes a step again from the record as the step found it, so Draws
// must be copyable, its copy drawing what the original would (as a Saru record's does).
//
// Warp-uniform choices. Lanes of a warp that step cells of the same scheme, channel count, dt
// and count of steps (as the cells of one launch do) take the same branch at:
//  - the checks before the loop (they read the scheme, dt and the channel count, and the
//    vector only to check that it adds up), and every loop over the N states (a trip count of
//    N, unrolled in the sized form), the weights and their total included;
//  - every pass of the loop up to the draw of the wait.
// They differ, lane by lane, in:
//  - the count of passes: each lane makes its own events (a Poisson count of mean up to
//    Lambda dt per step), plus one pass per step; a warp runs until its lane with the most
//    passes ends, which steps<N> makes the most over all k steps, not the sum of each step's;
//  - whether the wait's least value ends the step at its first pass, and whether the bounds
//    decide a lane's wait (a lane that makes its step again, some one step in three hundred,
//    holds the warp for that step);
//  - within a pass, whether it ends a step (one draw) or makes an event (a second draw, and two
//    picks, whose scan over the states stops at the picked state; a two-state scheme's event
//    is arithmetic, with no branch);
//  - the end of the loop for a cell whose occupied states have no exit (total rate 0), which
//    ends its steps at once; and the cap, which no record's draws reach.
//
// Two forms: step over a scheme of N states known at compile time (gating::Rates<N>), whose
// loops over the states run N times, unrolled, and which on a GPU indexes nothing at run time
// (the picked state's count and rates are taken by select chains), so that a kernel keeps the
// vector, the weights and the rates in registers, with no stack frame; and step over the
// run-time rates::Rates, which picks the sized form for its state count once, outside the
// loop. Both give the same bits. A kernel should call the sized form (steps<N> for several
// steps): the dispatch of the run-time one holds all sixteen instances and the run-time
// scheme, on the stack. The sized form is inlined into its caller on both backends, so that
// what the caller's kernel holds constant (dt, the channel count, a rate) folds into the checks
// and the loop.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/rates.h"
#include "gating/status.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>
#include <utility>

// A function of the stepper's loop that the host compiler must inline, as the device one
// does: its caller's vector, record and weights then stay in registers, and the picks'
// lambdas fold into the loop.
#if defined(__CUDACC__)
#define OCC_INLINE __forceinline__
#else
#define OCC_INLINE [[gnu::always_inline]] inline
#endif

namespace occtools::gating::gillespie {

// The most expected events (m x the largest exit rate x dt) that a step takes on.
inline constexpr double event_limit = 65536.0;  // 2^16

// The most events that a step makes; at one more it refuses with cap_reached.
inline constexpr std::int32_t event_cap = 131072;  // 2^17 = 2 x event_limit

// The largest Lambda = m x the largest exit rate taken on: the weights then sum to below the
// largest double, whatever their rounding.
inline constexpr double largest_total_rate = 0x1p1023;

// What a call of steps did: ok with every step made, or why it stopped, and the steps made.
struct Stepped {
  Status status;
  std::int32_t steps;
};

namespace detail {

// The exit rate of every state, each a sum in increasing order of the destination.
template <std::int32_t N>
OCC_HOST_DEVICE void exit_rates(const Rates<N>& scheme, double (&exits)[N]) {
  for (std::int32_t i = 0; i < N; ++i) exits[i] = rates::exit_rate(scheme, i);
}

// ok, or too_many_events when an exit rate overflows, Lambda = channels x the largest exit
// rate exceeds largest_total_rate, or Lambda dt exceeds event_limit.
template <std::int32_t N>
OCC_HOST_DEVICE Status check_events(const double (&exits)[N], double dt, std::int32_t channels) {
  double largest = 0.0;
  for (std::int32_t i = 0; i < N; ++i) largest = exits[i] > largest ? exits[i] : largest;
  const double lambda = ieee_math::mul(static_cast<double>(channels), largest);
  // Written so that NaN (0 x an infinite exit rate) and infinities are refused.
  const bool taken = ieee_math::is_finite(largest) && lambda <= largest_total_rate &&
                     ieee_math::mul(lambda, dt) <= event_limit;
  return taken ? Status::ok : Status::too_many_events;
}

// Whether steps takes the call on: every check of refusal below passes. The checks are all
// made, with no early exit, so that a call that is taken on, as a kernel's calls are, pays one
// branch for all of them.
template <std::int32_t N>
OCC_HOST_DEVICE OCC_INLINE bool taken_on(const Rates<N>& scheme, const double (&exits)[N],
                                         double dt, std::int32_t channels,
                                         const std::int32_t* x) {
  return (rates::check_occupancy<N>(x, channels) == Status::ok) &
         (rates::check(scheme) == Status::ok) & (rates::check_step(dt) == Status::ok) &
         (check_events(exits, dt, channels) == Status::ok);
}

// ok, or the first failing check of the rates, dt and the events, in that order (the public
// check_events below).
template <std::int32_t N>
OCC_HOST_DEVICE Status scheme_refusal(const Rates<N>& scheme, const double (&exits)[N], double dt,
                                      std::int32_t channels) {
  if (const Status status = rates::check(scheme); status != Status::ok) return status;
  if (const Status status = rates::check_step(dt); status != Status::ok) return status;
  return check_events(exits, dt, channels);
}

// Why steps refuses a call that taken_on does not take: the first failing check of the
// occupancy, then those of scheme_refusal.
template <std::int32_t N>
OCC_HOST_DEVICE Status refusal(const Rates<N>& scheme, const double (&exits)[N], double dt,
                               std::int32_t channels, const std::int32_t* x) {
  if (const Status status = rates::check_occupancy<N>(x, channels); status != Status::ok)
    return status;
  return scheme_refusal(scheme, exits, dt, channels);
}

// Calls f.template operator()<k>() for k = 0, 1, ..., N - 1 while it returns false, and
// returns whether one returned true. Each call sees its k as a constant, so that a
// comparison of a run-time index with k selects, and nothing is indexed at run time (a loop
// whose counter is compared with the index could be folded back into an indexed access).
template <std::int32_t N, typename F>
OCC_HOST_DEVICE OCC_INLINE bool any_of_indices(F&& f) {
  return [&]<std::int32_t... k>(std::integer_sequence<std::int32_t, k...>) {
    return (f.template operator()<k>() || ...);
  }(std::make_integer_sequence<std::int32_t, N>{});
}

// values[index] for an index known only at run time. On a GPU by a select chain over the N
// values, so that an array the kernel holds stays in registers; on the host by the index.
template <std::int32_t N, typename T>
OCC_HOST_DEVICE OCC_INLINE T select(const T (&values)[N], std::int32_t index) {
#if defined(__CUDA_ARCH__)
  T value = values[0];
  any_of_indices<N>([&]<std::int32_t k>() {
    value = index == k ? values[k] : value;
    return false;
  });
  return value;
#else
  return values[index];
#endif
}

// q[from][to], 0 for to == from, for a `from` known only at run time (selected as above).
template <std::int32_t N, std::int32_t to>
OCC_HOST_DEVICE OCC_INLINE double rate_out_of(const Rates<N>& scheme, std::int32_t from) {
#if defined(__CUDA_ARCH__)
  double rate = 0.0;
  any_of_indices<N>([&]<std::int32_t i>() {
    if constexpr (i != to) rate = from == i ? scheme.q[i][to] : rate;
    return false;
  });
  return rate;
#else
  if constexpr (N == 1) return 0.0;  // a scheme of one state has no rate
  else return from == to ? 0.0 : scheme.q[from][to];
#endif
}

// The index k < N that a target in [0, total) picks by the running sums of weight(0), ...,
// weight(N - 1) (weight.template operator()<k>()); targets at or beyond the
// last sum (by rounding) take the last index with a positive weight. The target is reduced to
// its offset within the picked weight.
template <std::int32_t N, typename Weight>
OCC_HOST_DEVICE OCC_INLINE std::int32_t pick(Weight weight, double& target) {
  std::int32_t picked = 0;
  double before = 0.0;
  double before_last_positive = 0.0;
  const bool within = any_of_indices<N>([&]<std::int32_t k>() {
    const double w = weight.template operator()<k>();
    if (w <= 0.0) return false;
    const double after = ieee_math::add(before, w);
    picked = k;
    if (target < after) return true;
    before_last_positive = before;
    before = after;
    return false;
  });
  target = ieee_math::sub(target, within ? before : before_last_positive);
  return picked;
}

// An event of a two-state scheme as the picks above make it, without their branches: +1 when
// a channel leaves state 0 for state 1, -1 when one leaves state 1 for state 0. The state that
// the target in [0, total) picks has a positive weight, so a positive rate to the other state,
// which the destination's pick then takes.
OCC_HOST_DEVICE OCC_INLINE std::int32_t two_state_leaver(const double (&weights)[2],
                                                        double target) {
  const bool first = (weights[0] > 0.0) & (target < weights[0]);
  const std::int32_t second = static_cast<std::int32_t>((weights[1] > 0.0) & !first);
  return 1 - 2 * second;
}

// Bounds on the wait's numerator w = -ln u, as the exact path computes it (-log(u)): low <=
// (1 - 2^-42) w and high >= (1 + 2^-42) w. Requires u in [2^-1022, 1] (advance leaves any other
// draw to the exact path). high - low is below 0.015 (see the top of this header).
struct WaitBounds {
  double low;
  double high;
};

inline constexpr double ln2 = 0x1.62e42fefa39efp-1;  // the double nearest to ln 2

OCC_HOST_DEVICE OCC_INLINE WaitBounds wait_bounds(double u) {
  using ieee_math::add;
  using ieee_math::mul;
  using ieee_math::sub;
  constexpr double below = 1.0 - 0x1p-40;
  constexpr double above = 1.0 + 0x1p-40;
  const ieee_math::LogArgument a = ieee_math::log_argument(u);  // u = 2^e (1 + f), e <= 0
  const double f = a.f;
  const double f2 = mul(f, f);
  // -ln u ~ -e ln 2 - f q, q = 1 - f/2 + f^2/3; f/2 is exact.
  const double q = add(sub(1.0, mul(f, 0.5)), mul(f2, 1.0 / 3));
  const double v = sub(mul(static_cast<double>(-a.e), ln2), mul(q, f));
  return {mul(v, below), add(mul(v, above), mul(mul(f2, f2), 0.5 * above))};
}

// A lower bound on the wait's numerator w = -ln u, as the exact path computes it, of one
// subtraction and one multiplication: low <= (1 - 2^-42) w for every u in (0, 1] (see the top
// of this header).
OCC_HOST_DEVICE OCC_INLINE double quick_low_wait(double u) {
  return ieee_math::mul(ieee_math::sub(1.0, u), 1.0 - 0x1p-40);
}

// Where a pass's wait takes the step: beyond dt (the step ends), within it (an event), or
// undecided by the bounds (the step is made again from its start with exact waits).
enum class Wait { beyond_step, within_step, undecided };

// Bounds on the time t that the exact path reaches within the current step: low <= t <= high.
// The exact path keeps low == high == t.
struct Clock {
  double low;
  double high;
};

// A pass's total rate (> 0) and 1/total rounded, by which the bounds' clock advances.
struct TotalRate {
  double total;
  double inverse;
};

OCC_HOST_DEVICE OCC_INLINE TotalRate total_rate(double total) {
  return {total, ieee_math::div(1.0, total)};
}

// Advances the clock by the wait of the draw u at the total rate, and says where it falls:
// with exact, as t = t + -log(u) / total, never undecided; without, by the bounds on -log(u),
// with the decision the exact path makes whenever it is not undecided (every wait is
// undecided at a total outside [2^-1021, 2^1021] or a draw outside [2^-1022, 1]). A draw of
// 0.0 is a wait beyond the step. The clock is the exact path's after a wait within the step.
// first_pass says that the pass is its step's first, its clock at {0, 0}.
OCC_HOST_DEVICE OCC_INLINE Wait advance(Clock& clock, double u, TotalRate rate, double dt,
                                        bool exact, bool first_pass) {
  using ieee_math::add;
  using ieee_math::mul;
  if (!(u >= 0x1p-1022 && u <= 1.0)) {  // 0.0, or a draw that the bounds do not take
    if (u == 0.0) return Wait::beyond_step;
    if (!exact) return Wait::undecided;
  }
  if (exact) {
    const double t = add(clock.low, ieee_math::div(-ieee_math::log(u), rate.total));
    clock = {t, t};
    return t > dt ? Wait::beyond_step : Wait::within_step;
  }
  if (!(rate.total >= 0x1p-1021 && rate.total <= 0x1p1021)) return Wait::undecided;
  // A first wait that ends the step by its least value, 1 - u <= -ln u, decides at once (cells
  // whose rates leave a step without events, most often).
  if (first_pass && mul(quick_low_wait(u), rate.inverse) > dt) return Wait::beyond_step;
  const WaitBounds wait = wait_bounds(u);
  clock = {add(clock.low, mul(wait.low, rate.inverse)),
           add(clock.high, mul(wait.high, rate.inverse))};
  if (clock.low > dt) return Wait::beyond_step;
  return clock.high <= dt ? Wait::within_step : Wait::undecided;
}

// The events of `steps` steps of dt from the vector x, which the checks above took on, as one
// loop whose every pass ends the current step (its wait falls beyond dt) or makes one event of
// it. Each step starts at t = 0 with a fresh wait, so the draws and the vectors are those of
// `steps` loops of one step each. x and draws take the cell at the end of each step; the
// returned steps are those made: all of them with ok, or those before the one that reached
// event event_cap + 1 with cap_reached (x and draws then as that step found them). A step
// whose wait the bounds leave undecided is made again from x and draws, with exact waits.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE OCC_INLINE Stepped events(const Rates<N>& scheme, const double (&exits)[N],
                                          double dt, std::int32_t steps, std::int32_t* x,
                                          Draws& draws) {
  using ieee_math::add;
  using ieee_math::div;
  using ieee_math::mul;
  std::int32_t moved[N];
  for (std::int32_t i = 0; i < N; ++i) moved[i] = x[i];
  Draws local = draws;
  Clock clock{0.0, 0.0};
  bool exact = false;     // the current step is being made again with exact waits
  std::int32_t made = 0;  // the events of the current step
  std::int32_t ended = 0;
  const auto keep = [&] {  // the cell as a step leaves it
    for (std::int32_t i = 0; i < N; ++i) x[i] = moved[i];
    draws = local;
  };
  while (ended < steps) {
    double weights[N];  // x_i times the exit rate of state i
    double total = 0.0;
    for (std::int32_t i = 0; i < N; ++i) {
      weights[i] = mul(static_cast<double>(moved[i]), exits[i]);
      total = add(total, weights[i]);
    }
    // No event can come any more: this step and the rest end as they are, drawing nothing.
    if (total == 0.0 || dt == 0.0) {
      keep();
      return {Status::ok, steps};
    }
    const Wait wait =
        advance(clock, local.draw_double(), total_rate(total), dt, exact, made == 0);
    if (wait == Wait::undecided) {  // the step again from its start, as x and draws hold it
      for (std::int32_t i = 0; i < N; ++i) moved[i] = x[i];
      local = draws;
      clock = {0.0, 0.0};
      made = 0;
      exact = true;
      continue;
    }
    if (wait == Wait::beyond_step) {
      ++ended;
      keep();
      clock = {0.0, 0.0};
      made = 0;
      exact = false;
      continue;
    }
    if (made == event_cap) return {Status::cap_reached, ended};
    ++made;
    double target = mul(local.draw_double(), total);
    if constexpr (N == 2) {
      const std::int32_t leaving = two_state_leaver(weights, target);
      moved[0] -= leaving;
      moved[1] += leaving;
    } else {
      const std::int32_t from = pick<N>([&]<std::int32_t k>() { return weights[k]; }, target);
      // The destination by the rates out of `from`, with the target's offset per channel.
      double offset = div(target, static_cast<double>(select(moved, from)));
      const std::int32_t to =
          pick<N>([&]<std::int32_t k>() { return rate_out_of<N, k>(scheme, from); }, offset);
      any_of_indices<N>([&]<std::int32_t i>() {
        moved[i] += (i == to ? 1 : 0) - (i == from ? 1 : 0);
        return false;
      });
    }
  }
  return {Status::ok, ended};
}

}  // namespace detail

// ok, or why a step of dt of `channels` channels of the scheme would be refused before it
// starts: bad_rate (a rate negative or not finite), bad_step (dt negative or not finite) or
// too_many_events (see the top of this header). For the host to check a run beforehand.
template <std::int32_t N>
OCC_HOST_DEVICE Status check_events(const Rates<N>& scheme, double dt, std::int32_t channels) {
  double exits[N];
  detail::exit_rates(scheme, exits);
  return detail::scheme_refusal(scheme, exits, dt, channels);
}

// Moves the cell's occupancy x[0..N - 1], summing to `channels`, over `count` steps of dt ms
// (none for a count of 0 or less) in one loop of events, with the draws and the vectors of
// `count` calls of step in a row, and returns the steps made with ok; the limit and the cap
// hold for each step (see the top of this header). Refuses, with x and the draws untouched and
// no step made, bad_occupancy (an entry negative, or the entries do not add up to
// `channels`), bad_rate, bad_step or too_many_events (as check_events), whatever the count.
// Stops with cap_reached at a step that makes event_cap events, x and the draws as they were
// after the steps before it, which it returns (a chance below 2^-64 per step for draws of a
// record). m = 0, N = 1 and dt = 0 draw nothing.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE OCC_INLINE Stepped steps(const Rates<N>& scheme, double dt, std::int32_t count,
                                         std::int32_t channels, std::int32_t* x, Draws& draws) {
  double exits[N];
  detail::exit_rates(scheme, exits);
  if (!detail::taken_on(scheme, exits, dt, channels, x))
    return {detail::refusal(scheme, exits, dt, channels, x), 0};
  return detail::events(scheme, exits, dt, count, x, draws);
}

// Moves the cell's occupancy x[0..N - 1], summing to `channels`, over one step of dt ms:
// steps with a count of 1. Returns ok; or, with x and the draws untouched, bad_occupancy,
// bad_rate, bad_step, too_many_events or cap_reached (as steps).
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE OCC_INLINE Status step(const Rates<N>& scheme, double dt, std::int32_t channels,
                                       std::int32_t* x, Draws& draws) {
  return steps(scheme, dt, 1, channels, x, draws).status;
}

// The same for a scheme whose state count is known at run time: bad_state_count for one not
// 1 to 16, else the sized form's result for x[0..scheme.states - 1].
OCC_HOST_DEVICE inline Status check_events(const rates::Rates& scheme, double dt,
                                           std::int32_t channels) {
  if (scheme.states < 1 || scheme.states > max_states) return Status::bad_state_count;
  return with_state_count(scheme.states, [&]<std::int32_t N>() {
    return check_events(rates::sized<N>(scheme), dt, channels);
  });
}

template <typename Draws>
OCC_HOST_DEVICE Status step(const rates::Rates& scheme, double dt, std::int32_t channels,
                            std::int32_t* x, Draws& draws) {
  if (scheme.states < 1 || scheme.states > max_states) return Status::bad_state_count;
  return with_state_count(scheme.states, [&]<std::int32_t N>() {
    return step(rates::sized<N>(scheme), dt, channels, x, draws);
  });
}

}  // namespace occtools::gating::gillespie
