// The Gillespie stepper's one loop over k steps against k calls of its single step: the same
// vectors, the same draws and the same steps made, over schemes of every state count the
// example's kernels take, channel counts from none to many, dt of 0 and beyond the mean wait,
// cells that end in a state with no exit, refusals (nothing drawn or changed) and a cap reached
// in the middle of a call (the cell as the steps before it left it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gating/gillespie.h"
#include "gating/rates.h"
#include "gpurng/saru.h"

namespace {

namespace gating = occtools::gating;
using gating::Status;

// A record that draws as a Saru record for its first `ordinary` draws, then 1.0 for ever (a
// wait of 0, so that the step in which it starts reaches its cap), and counts its draws.
struct StuckDraws {
  Saru saru;
  std::int64_t ordinary;
  std::int64_t drawn = 0;
  double draw_double() {
    ++drawn;
    return drawn <= ordinary ? saru.draw_double() : 1.0;
  }
};

bool same_draws(const StuckDraws& a, const StuckDraws& b) {
  return a.saru.lcg_state == b.saru.lcg_state && a.saru.weyl_state == b.saru.weyl_state &&
         a.drawn == b.drawn && a.ordinary == b.ordinary;
}

// A dense scheme with some zero rates, or a chain 0 -> 1 -> ... -> N - 1 into a state with
// no exit, whose cells' total rate falls to 0 within a call once every channel has arrived.
template <std::int32_t N>
gating::Rates<N> scheme_of(bool absorbing) {
  gating::Rates<N> scheme{};
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j)
      if (i != j)
        scheme.q[i][j] = absorbing ? (j == i + 1 ? 3.0 : 0.0) : 0.3 * ((i * 7 + j * 3) % 5);
  return scheme;
}

// Channels spread over the states, more in the first.
template <std::int32_t N>
std::vector<std::int32_t> spread(std::int32_t channels) {
  std::vector<std::int32_t> x(N, 0);
  std::int32_t left = channels;
  for (std::int32_t i = N - 1; i > 0; --i) {
    x[i] = channels / (2 * N);
    left -= x[i];
  }
  x[0] = left;
  return x;
}

struct Outcome {
  Status status;
  std::int32_t steps;
  std::vector<std::int32_t> x;
  StuckDraws draws;
};

// `count` calls of step, stopping at the first refusal.
template <std::int32_t N>
Outcome single_steps(const gating::Rates<N>& scheme, double dt, std::int32_t count,
                     std::int32_t channels, std::vector<std::int32_t> x, StuckDraws draws) {
  Outcome out{Status::ok, 0, {}, draws};
  for (std::int32_t s = 0; s < count; ++s) {
    out.status = gating::gillespie::step(scheme, dt, channels, x.data(), out.draws);
    if (out.status != Status::ok) break;
    ++out.steps;
  }
  out.x = x;
  return out;
}

template <std::int32_t N>
Outcome one_loop(const gating::Rates<N>& scheme, double dt, std::int32_t count,
                 std::int32_t channels, std::vector<std::int32_t> x, StuckDraws draws) {
  const gating::gillespie::Stepped stepped =
      gating::gillespie::steps(scheme, dt, count, channels, x.data(), draws);
  return {stepped.status, stepped.steps, x, draws};
}

void expect_same(const Outcome& loop, const Outcome& singles) {
  EXPECT_EQ(loop.status, singles.status);
  EXPECT_EQ(loop.steps, singles.steps);
  EXPECT_EQ(loop.x, singles.x);
  EXPECT_TRUE(same_draws(loop.draws, singles.draws));
}

template <std::int32_t N>
void check_state_count() {
  for (const bool absorbing : {false, true})
    for (const std::int32_t channels : {0, 1, 10, 1000})
      for (const double dt : {0.0, 0.01, 0.2, 2.0})
        for (const std::int32_t count : {0, 1, 2, 5, 17}) {
          SCOPED_TRACE(testing::Message()
                       << N << " states, " << (absorbing ? "absorbing, " : "") << channels
                       << " channels, dt " << dt << ", " << count << " steps");
          const gating::Rates<N> scheme = scheme_of<N>(absorbing);
          const StuckDraws draws{Saru(N * 1000 + channels, count), INT64_MAX};
          const Outcome loop = one_loop(scheme, dt, count, channels, spread<N>(channels), draws);
          expect_same(loop, single_steps(scheme, dt, count, channels, spread<N>(channels), draws));
          EXPECT_EQ(loop.status, Status::ok);
          EXPECT_EQ(loop.steps, count);
        }
}

// Every state count of the example's kernels, 1 to 8.
TEST(GillespieSteps, OneLoopIsStepAfterStepToTheBit) {
  []<std::int32_t... k>(std::integer_sequence<std::int32_t, k...>) {
    (check_state_count<k + 1>(), ...);
  }(std::make_integer_sequence<std::int32_t, 8>{});
}

// Refused before anything is drawn or changed, with no step made, as the first single step is.
TEST(GillespieSteps, RefusalsDrawAndChangeNothing) {
  struct Case {
    std::string what;
    gating::Rates<3> scheme;
    double dt;
    std::vector<std::int32_t> x;
    std::int32_t channels;
    Status expected;
  };
  const gating::Rates<3> good = scheme_of<3>(false);
  gating::Rates<3> negative = good;
  negative.q[1][2] = -1.0;
  gating::Rates<3> infinite = good;
  infinite.q[2][0] = std::numeric_limits<double>::infinity();
  gating::Rates<3> not_a_number = good;
  not_a_number.q[0][2] = std::nan("");
  gating::Rates<3> fast = good;
  fast.q[0][1] = 1e6;  // x 100 channels x 1 ms: 10^8 expected events per step
  gating::Rates<3> overflowing = good;  // finite rates whose exit rate is not
  overflowing.q[1][0] = overflowing.q[1][2] = 1e308;
  const double nan = std::nan("");
  const Case cases[] = {
      {"a vector that does not add up", good, 0.1, {5, 3, 1}, 10, Status::bad_occupancy},
      {"a negative entry", good, 0.1, {11, -1, 0}, 10, Status::bad_occupancy},
      {"a negative rate", negative, 0.1, {5, 3, 2}, 10, Status::bad_rate},
      {"an infinite rate", infinite, 0.1, {5, 3, 2}, 10, Status::bad_rate},
      {"a NaN rate", not_a_number, 0.1, {5, 3, 2}, 10, Status::bad_rate},
      {"a negative dt", good, -0.1, {5, 3, 2}, 10, Status::bad_step},
      {"a NaN dt", good, nan, {5, 3, 2}, 10, Status::bad_step},
      {"too many expected events", fast, 1.0, {50, 30, 20}, 100, Status::too_many_events},
      {"an exit rate that overflows", overflowing, 0.1, {10, 0, 0}, 10, Status::too_many_events},
      // several faults at once: the first in the order above
      {"a NaN rate, a bad vector", not_a_number, nan, {5, 3, 1}, 10, Status::bad_occupancy},
      {"an infinite rate, a NaN dt", infinite, nan, {5, 3, 2}, 10, Status::bad_rate},
  };
  for (const Case& c : cases)
    for (const std::int32_t count : {0, 1, 4}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << count << " steps");
      const StuckDraws draws{Saru(3, 4), INT64_MAX};
      const Outcome loop = one_loop(c.scheme, c.dt, count, c.channels, c.x, draws);
      EXPECT_EQ(loop.status, c.expected);
      EXPECT_EQ(loop.steps, 0);
      EXPECT_EQ(loop.x, c.x);
      EXPECT_TRUE(same_draws(loop.draws, draws));
      if (count > 0) expect_same(loop, single_steps(c.scheme, c.dt, count, c.channels, c.x, draws));
    }
}

// Draws that stick at 1.0 from some draw on make the step in which they start reach its cap:
// the call stops there with the cell and the record as the steps before it left them, as the
// single steps do, whichever step that is.
TEST(GillespieSteps, ACapReachedMidwayKeepsTheStepsBeforeIt) {
  const gating::Rates<3> scheme = scheme_of<3>(false);
  const std::vector<std::int32_t> x = {6, 3, 1};
  constexpr std::int32_t count = 5;
  // The draws that each step takes, from the ordinary record.
  std::vector<std::int64_t> draws_before_step;
  {
    StuckDraws counting{Saru(9, 9), INT64_MAX};
    std::vector<std::int32_t> y = x;
    for (std::int32_t s = 0; s < count; ++s) {
      draws_before_step.push_back(counting.drawn);
      ASSERT_EQ(gating::gillespie::step(scheme, 0.5, 10, y.data(), counting), Status::ok);
    }
  }
  for (std::int32_t stuck_in = 0; stuck_in < count; ++stuck_in) {
    SCOPED_TRACE(testing::Message() << "stuck in step " << stuck_in);
    const StuckDraws draws{Saru(9, 9), draws_before_step[stuck_in]};
    const Outcome loop = one_loop(scheme, 0.5, count, 10, x, draws);
    EXPECT_EQ(loop.status, Status::cap_reached);
    EXPECT_EQ(loop.steps, stuck_in);
    expect_same(loop, single_steps(scheme, 0.5, count, 10, x, draws));
  }
}

}  // namespace
