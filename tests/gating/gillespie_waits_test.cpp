// The Gillespie stepper's waits decided by bounds on -ln u against the exact waits: the bounds
// hold the exact path's -log(u) at every kind of draw (near 1, at the reduction's fold, tiny,
// at the ends of the range, and random); a decision they make is the exact path's, at the
// ulp-level edge of the step and far from it; and steps whose waits the bounds leave undecided,
// made again with exact waits, give the vectors and records of the exact loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "gating/gillespie.h"
#include "gating/ieee_math.h"
#include "gating/rates.h"
#include "gpurng/saru.h"

namespace {

namespace gating = occtools::gating;
namespace detail = gating::gillespie::detail;
using detail::Wait;

double exact_wait(double u) { return -gating::ieee_math::log(u); }

// Draws spread over every binade of (0, 1] and its edges, with random fractions.
std::vector<double> probe_draws() {
  std::vector<double> draws = {1.0, 0.5, 0x1p-1022, 0x1p-64, std::sqrt(0.5), 0x1p-53};
  for (std::int32_t k = 1; k <= 2000; ++k) {
    draws.push_back(1.0 - k * 0x1p-53);                                    // just below 1
    draws.push_back(std::nextafter(std::sqrt(0.5), k % 2 ? 0.0 : 1.0) +   // the fold
                    (k % 2 ? -1 : 1) * (k / 2) * 0x1p-53);
    draws.push_back(0.5 + (k - 1000) * 0x1p-54);                          // about 1/2
  }
  Saru saru(7u, 2026u);
  for (std::int32_t k = 0; k < 200000; ++k) {
    draws.push_back(saru.draw_double());
    const double fraction = 0.5 + 0.5 * saru.draw_double();  // [1/2, 1]
    draws.push_back(std::ldexp(fraction, -static_cast<int>(saru.draw_double() * 1021.0)));
  }
  return draws;
}

TEST(GillespieWaits, BoundsHoldTheExactWaitAndAreNarrow) {
  for (const double u : probe_draws()) {
    if (u == 0.0) continue;
    const detail::WaitBounds bounds = detail::wait_bounds(u);
    ASSERT_LE(bounds.low, (1 - 0x1p-42) * exact_wait(u)) << u;
    ASSERT_GE(bounds.high, (1 + 0x1p-42) * exact_wait(u)) << u;
    ASSERT_GE(bounds.low, 0.0) << u;
    ASSERT_LE(bounds.high - bounds.low, 0.015) << u;
    ASSERT_LE(detail::quick_low_wait(u), (1 - 0x1p-42) * exact_wait(u)) << u;
  }
}

// One pass from the time t (the exact path's), with the clock of the bounds given as
// [t_low, t_high] around it: the exact decision and time, and the bounds' decision and clock.
struct Pass {
  Wait exact;
  double t;
  Wait bounded;
  detail::Clock clock;
};

Pass pass(double t_low, double t, double t_high, double u, double total, double dt) {
  detail::Clock exact{t, t};
  detail::Clock bounded{t_low, t_high};
  const bool first_pass = t_high == 0.0;  // the step's first pass, its clock at {0, 0}
  const detail::TotalRate rate = detail::total_rate(total);
  const Wait exact_wait = detail::advance(exact, u, rate, dt, true, first_pass);
  const Wait bounded_wait = detail::advance(bounded, u, rate, dt, false, first_pass);
  return {exact_wait, exact.low, bounded_wait, bounded};
}

// The decisions at the edge of the step (u within some ulp of e^-(total (dt - t)), where the
// bounds must leave most undecided) and at random draws (where they decide almost all).
TEST(GillespieWaits, ADecisionOfTheBoundsIsTheExactOne) {
  Saru saru(11u, 2026u);
  std::int64_t random_passes = 0;
  std::int64_t random_decided = 0;
  for (std::int32_t c = 0; c < 4000; ++c) {
    // e^-15 to e^15 times 2^-900, 1 or 2^900, and dt the other way round.
    const int scale = (c % 3 - 1) * 900;
    const double total = std::ldexp(std::exp(30.0 * saru.draw_double() - 15.0), scale);
    const double dt = std::ldexp(std::exp(20.0 * saru.draw_double() - 10.0), -scale);
    const double t = c % 4 == 0 ? 0.0 : dt * saru.draw_double();
    // Clocks of a few passes' bounds: the exact time inside, up to 2^-20 of dt around it.
    const bool tight = c / 3 % 3 == 0;  // the clock of a pass after an exact one
    const double below = tight ? 0.0 : std::ldexp(dt, -20) * saru.draw_double();
    const double above = tight ? 0.0 : std::ldexp(dt, -20) * saru.draw_double();
    const double t_low = std::fmax(0.0, t - below);
    const double t_high = std::fmin(dt, t + above);
    const double edge = std::exp(-total * (dt - t));
    std::vector<double> draws;
    for (std::int32_t k = -40; k <= 40; ++k)
      draws.push_back(edge + k * std::ldexp(std::fmax(edge, 0x1p-1022), -52));
    for (std::int32_t k = 0; k < 40; ++k) draws.push_back(saru.draw_double());
    for (std::size_t i = 0; i < draws.size(); ++i) {
      const double u = draws[i];
      if (!(u > 0.0 && u <= 1.0)) continue;
      const Pass p = pass(t_low, t, t_high, u, total, dt);
      ASSERT_NE(p.exact, Wait::undecided);
      if (p.bounded != Wait::undecided) {
        ASSERT_EQ(p.bounded, p.exact) << u << " " << total << " " << dt << " " << t;
      }
      if (p.bounded == Wait::within_step) {  // the clock that the step's next pass starts from
        ASSERT_LE(p.clock.low, p.t) << u << " " << total << " " << dt << " " << t;
        ASSERT_GE(p.clock.high, p.t) << u << " " << total << " " << dt << " " << t;
      }
      if (i >= 81) {
        ++random_passes;
        random_decided += p.bounded != Wait::undecided;
      }
    }
  }
  EXPECT_GE(random_decided, random_passes * 95 / 100);
  // An event at dt itself is within the step, and a wait of 0 from there keeps it so.
  EXPECT_EQ(pass(2.0, 2.0, 2.0, 1.0, 3.0, 2.0).exact, Wait::within_step);
  EXPECT_EQ(pass(2.0, 2.0, 2.0, 1.0, 3.0, 2.0).bounded, Wait::within_step);
  // Total rates whose inverse is not normal, and draws outside [2^-1022, 1], leave the waits
  // to the exact path.
  for (const double total : {0x1p-1022, 0x1p1022, 4.9406564584124654e-324})
    EXPECT_EQ(pass(0.0, 0.0, 0.0, 0.5, total, 1.0).bounded, Wait::undecided) << total;
  for (const double u : {0x1p-1023, 4.9406564584124654e-324, 1.5, std::nan("")})
    EXPECT_EQ(pass(0.0, 0.0, 0.0, u, 1.0, 1.0).bounded, Wait::undecided) << u;
  EXPECT_EQ(pass(0.0, 0.0, 0.0, 0x1p-1023, 1.0, 1.0).exact, Wait::beyond_step);
  EXPECT_EQ(pass(0.0, 0.0, 0.0, 0x1p-1023, 1000.0, 1.0).exact, Wait::within_step);
  // A draw of 0.0 ends the step, with bounds or without.
  EXPECT_EQ(pass(0.0, 0.0, 0.0, 0.0, 1.0, 1.0).exact, Wait::beyond_step);
  EXPECT_EQ(pass(0.0, 0.0, 0.0, 0.0, 1.0, 1.0).bounded, Wait::beyond_step);
}

// A Saru record whose copies count their draws in one counter: the steps made again show as
// draws beyond those of the exact loop.
struct CountedDraws {
  Saru saru;
  std::int64_t* drawn;
  double draw_double() {
    ++*drawn;
    return saru.draw_double();
  }
};

// `count` steps of dt as the loop of exact waits makes them, one step after another.
template <std::int32_t N>
void exact_steps(const gating::Rates<N>& scheme, double dt, std::int32_t count,
                 std::int32_t* x, CountedDraws& saru) {
  using gating::ieee_math::add;
  using gating::ieee_math::div;
  using gating::ieee_math::mul;
  double exits[N];
  detail::exit_rates(scheme, exits);
  for (std::int32_t s = 0; s < count; ++s) {
    double t = 0.0;
    for (;;) {
      double weights[N];
      double total = 0.0;
      for (std::int32_t i = 0; i < N; ++i) {
        weights[i] = mul(static_cast<double>(x[i]), exits[i]);
        total = add(total, weights[i]);
      }
      if (total == 0.0) return;
      const double u = saru.draw_double();
      if (u != 0.0) t = add(t, div(exact_wait(u), total));
      if (u == 0.0 || t > dt) break;
      double target = mul(saru.draw_double(), total);
      const std::int32_t from = detail::pick<N>([&]<std::int32_t k>() { return weights[k]; }, target);
      double offset = div(target, static_cast<double>(x[from]));
      const std::int32_t to = detail::pick<N>(
          [&]<std::int32_t k>() { return k == from ? 0.0 : scheme.q[from][k]; }, offset);
      --x[from];
      ++x[to];
    }
  }
}

template <std::int32_t N>
void expect_exact_steps(std::uint32_t seed, std::int64_t& drawn, std::int64_t& exact_drawn) {
  Saru dice(seed, 99u);
  gating::Rates<N> scheme{};
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j)
      if (i != j) scheme.q[i][j] = dice.draw_double() < 0.2 ? 0.0 : 5.0 * dice.draw_double();
  const std::int32_t channels = 1 + static_cast<std::int32_t>(300.0 * dice.draw_double());
  const double dt = 0.02 + 0.2 * dice.draw_double();
  std::vector<std::int32_t> x(N, 0);
  x[0] = channels;
  std::vector<std::int32_t> y = x;
  CountedDraws draws{Saru(seed, 2026u), &drawn};
  CountedDraws exact{Saru(seed, 2026u), &exact_drawn};
  for (std::int32_t call = 0; call < 200; ++call) {
    const std::int32_t count = 1 + call % 4;
    const gating::gillespie::Stepped stepped =
        gating::gillespie::steps(scheme, dt, count, channels, x.data(), draws);
    ASSERT_EQ(stepped.status, gating::Status::ok);
    ASSERT_EQ(stepped.steps, count);
    exact_steps(scheme, dt, count, y.data(), exact);
    ASSERT_EQ(x, y) << "seed " << seed << " call " << call;
    ASSERT_EQ(draws.saru.lcg_state, exact.saru.lcg_state);
    ASSERT_EQ(draws.saru.weyl_state, exact.saru.weyl_state);
  }
}

TEST(GillespieWaits, StepsMadeAgainGiveTheExactLoopsBits) {
  std::int64_t drawn = 0;
  std::int64_t exact_drawn = 0;
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    expect_exact_steps<2>(seed, drawn, exact_drawn);
    expect_exact_steps<3>(seed, drawn, exact_drawn);
    expect_exact_steps<5>(seed, drawn, exact_drawn);
  }
  EXPECT_GT(drawn, exact_drawn);  // some steps were made again
}

}  // namespace
