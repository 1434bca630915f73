// Every loop of the Gillespie stepper and the binomial sampler ends: hostile rates, channel
// counts and step lengths are refused before anything is drawn or changed, the limit on the
// expected events holds to the last bit, and draws that would keep a loop going reach its cap,
// which leaves the vector and the record as they were. Both forms of the Gillespie stepper
// (sized and run-time) are checked, and give the same bits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gating/binomial.h"
#include "gating/gillespie.h"
#include "gating/rates.h"
#include "gpurng/saru.h"

namespace {

namespace gating = occtools::gating;
using gating::Status;

constexpr std::int32_t largest_count = std::numeric_limits<std::int32_t>::max();

// A record whose copies share one count of the draws that all of them made, so that a test
// sees how much a call drew even when the call keeps its draws in a copy it drops.
struct SharedCountDraws {
  Saru saru{7, 8};
  std::int64_t* drawn;
  double draw_double() {
    ++*drawn;
    return saru.draw_double();
  }
};

// Draws 1.0 for ever: a Gillespie wait of 0, a binomial draw that no walk or hat accepts.
struct OnesDraws {
  std::int64_t* drawn;
  std::int64_t own = 0;  // the draws of this copy, which a restored record has not made
  double draw_double() {
    ++*drawn;
    ++own;
    return 1.0;
  }
};

gating::rates::Rates scheme_of(std::int32_t states, std::vector<std::array<double, 3>> rates) {
  gating::rates::Rates scheme;
  scheme.states = states;
  for (const auto& [from, to, rate] : rates)
    scheme.q[static_cast<int>(from)][static_cast<int>(to)] = rate;
  return scheme;
}

struct Case {
  std::string what;
  gating::rates::Rates scheme;
  double dt;
  std::vector<std::int32_t> x;
  Status expected;
};

std::int32_t sum_of(const std::vector<std::int32_t>& x) {
  std::int64_t sum = 0;
  for (const std::int32_t v : x) sum += v;
  return static_cast<std::int32_t>(sum);
}

// Runs the case through the run-time form and through the sized one, expecting the status,
// and for a refusal no draw and the vector untouched. Returns the vector after the run-time
// form.
std::vector<std::int32_t> expect_case(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::int32_t channels = sum_of(c.x);
  EXPECT_EQ(gating::gillespie::check_events(c.scheme, c.dt, channels),
            c.expected == Status::cap_reached ? Status::ok : c.expected);
  std::int64_t drawn = 0;
  SharedCountDraws draws{Saru(7, 8), &drawn};
  std::vector<std::int32_t> y = c.x;
  EXPECT_EQ(gating::gillespie::step(c.scheme, c.dt, channels, y.data(), draws), c.expected);
  std::int64_t sized_drawn = 0;
  SharedCountDraws sized_draws{Saru(7, 8), &sized_drawn};
  std::vector<std::int32_t> z = c.x;
  const Status sized = gating::with_state_count(c.scheme.states, [&]<std::int32_t N>() {
    return gating::gillespie::step(gating::rates::sized<N>(c.scheme), c.dt, channels, z.data(),
                                   sized_draws);
  });
  EXPECT_EQ(sized, c.expected);
  EXPECT_EQ(z, y);
  EXPECT_EQ(sized_drawn, drawn);
  EXPECT_EQ(sized_draws.saru.lcg_state, draws.saru.lcg_state);
  if (c.expected != Status::ok) {
    EXPECT_EQ(y, c.x);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(draws.saru.lcg_state, Saru(7, 8).lcg_state);
  }
  return y;
}

// Rates, channel counts and step lengths whose events could not be simulated in bounded time
// are refused, before anything is drawn; the limit of 2^16 expected events is exact.
TEST(Bounds, GillespieRefusesWhatItCannotSimulateInBoundedTime) {
  const double dt = 0.1;
  const double limit_rate = 512.0;  // x 1024 channels x 0.125 ms = 2^16 expected events
  const Case cases[] = {
      {"rates 1e200", gating::rates::two_state(1e200, 1e200), dt, {10, 0},
       Status::too_many_events},
      {"two rates of 1e308 out of the occupied state: an infinite exit sum",
       scheme_of(3, {{0, 1, 1e308}, {0, 2, 1e308}}), dt, {1, 0, 0}, Status::too_many_events},
      {"two rates of 1e308 out of an empty state", scheme_of(3, {{0, 1, 1e308}, {0, 2, 1e308}}),
       dt, {0, 1, 0}, Status::too_many_events},
      {"2^31 - 1 channels at 1e300: the weight overflows",
       gating::rates::two_state(1e300, 1e300), dt, {largest_count, 0}, Status::too_many_events},
      {"an infinite exit sum at dt = 0", scheme_of(3, {{0, 1, 1e308}, {0, 2, 1e308}}), 0.0,
       {1, 0, 0}, Status::too_many_events},
      {"dt = 1e20 with 1000 channels", gating::rates::potassium(0.3, 0.1), 1e20,
       {1000, 0, 0, 0, 0}, Status::too_many_events},
      {"one ulp beyond the limit",
       gating::rates::two_state(std::nextafter(limit_rate, 1e9), 0.0), 0.125, {1024, 0},
       Status::too_many_events},
      {"at the limit", gating::rates::two_state(limit_rate, 0.0), 0.125, {1024, 0}, Status::ok},
      // The limit is on m x the largest exit rate, wherever the channels are.
      {"2^31 - 1 channels in a state they cannot leave, beside one of rate 1e300",
       gating::rates::two_state(0.0, 1e300), dt, {largest_count, 0}, Status::too_many_events},
      {"2^31 - 1 channels, 644 expected events", gating::rates::two_state(0.0, 3e-6), dt,
       {0, largest_count}, Status::ok},
  };
  for (const Case& c : cases) {
    const std::vector<std::int32_t> y = expect_case(c);
    EXPECT_EQ(sum_of(y), sum_of(c.x)) << c.what;
  }
}

// The sized and the run-time form give the same vectors and draws, for every state count.
TEST(Bounds, GillespieFormsGiveTheSameBits) {
  for (std::int32_t states = 1; states <= gating::max_states; ++states) {
    gating::rates::Rates scheme;
    scheme.states = states;
    for (std::int32_t i = 0; i < states; ++i)
      for (std::int32_t j = 0; j < states; ++j)
        if (i != j) scheme.q[i][j] = 0.05 * ((i * 7 + j * 3) % 11);
    std::vector<std::int32_t> x(states, 0);
    for (std::int32_t i = 0; i < states; ++i) x[i] = 10 * (i % 3);
    if (states == 1) x[0] = 10;
    const std::vector<std::int32_t> y =
        expect_case({"states " + std::to_string(states), scheme, 1.0, x, Status::ok});
    EXPECT_EQ(sum_of(y), sum_of(x));
  }
}

// Draws of 1.0 for ever make a Gillespie wait of 0: the step reaches its cap of 2^17 events
// and leaves the vector and the record as they were; so do the binomial's walk and hat.
TEST(Bounds, DrawsThatKeepALoopGoingReachItsCap) {
  const gating::rates::Rates scheme = gating::rates::two_state(0.5, 0.5);
  std::array<std::int32_t, 2> x{6, 4};
  std::int64_t drawn = 0;
  OnesDraws ones{&drawn};
  EXPECT_EQ(gating::gillespie::step(scheme, 0.1, 10, x.data(), ones), Status::cap_reached);
  EXPECT_EQ(x, (std::array<std::int32_t, 2>{6, 4}));
  EXPECT_EQ(ones.own, 0);
  // Each of the event_cap events draws twice, and the refused one once.
  EXPECT_EQ(drawn, 2 * std::int64_t{gating::gillespie::event_cap} + 1);

  struct Binomial {
    std::int32_t k;
    double p;
  };
  // The inversion's cases are ones whose rounded probabilities add up to less than 1.0, so a
  // draw of 1.0 walks past them all; BTRD's hat rejects a draw of 1.0 at its edge.
  for (const Binomial b : {Binomial{10, 0.1}, Binomial{1000, 0.003}, Binomial{1000, 0.3},
                           Binomial{largest_count, 0.5}, Binomial{1000, 0.99}}) {
    drawn = 0;
    OnesDraws stuck{&drawn};
    EXPECT_EQ(gating::binomial::draw(b.k, b.p, stuck), gating::binomial::capped) << b.k;
    EXPECT_EQ(stuck.own, 0) << b.k;
    EXPECT_GT(drawn, 0) << b.k;
    EXPECT_LE(drawn, 2 * gating::binomial::detail::btrd_iterations) << b.k;
  }
}

}  // namespace
