// What the steppers do at the edges of what they take, and what they refuse: no cells'
// channels, one state, absorbing states, the largest channel count, and vectors, rates, step
// lengths and step matrices they cannot use (refused with the vector and the record untouched).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpurng/saru.h"

namespace {

constexpr double dt = 0.1;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t largest_count = std::numeric_limits<std::int32_t>::max();

struct CountingDraws {
  Saru saru{11, 12};
  std::int64_t count = 0;
  double draw_double() {
    ++count;
    return saru.draw_double();
  }
};

using Occupancy = std::array<std::int32_t, occtools::gating::rates::max_states>;

// One scheme's three steppers, with its tables made from exp(Q dt).
struct Steppers {
  occtools::gating::rates::Rates scheme;
  occtools::gating::per_channel::Table per_channel_table;
  std::unique_ptr<occtools::gating::multinomial::Table> multinomial_table =
      std::make_unique<occtools::gating::multinomial::Table>();

  explicit Steppers(const occtools::gating::rates::Rates& rates_) : scheme(rates_) {
    const occtools::gating::step_matrix::Matrix matrix =
        occtools::gating::step_matrix::of(scheme, dt);
    EXPECT_EQ(occtools::gating::per_channel::make_table(matrix, per_channel_table),
              occtools::gating::rates::Status::ok);
    EXPECT_EQ(occtools::gating::multinomial::make_table(matrix, *multinomial_table),
              occtools::gating::rates::Status::ok);
  }

  // Each stepper's status for the vector x of `channels`, and x after it, from the same x.
  template <typename Check>
  void each(std::int32_t channels, const Occupancy& x, Check check) const {
    {
      Occupancy y = x;
      CountingDraws draws;
      check("per channel",
            occtools::gating::per_channel::step(per_channel_table, channels, y.data(), draws), y,
            draws);
    }
    {
      Occupancy y = x;
      CountingDraws draws;
      check("multinomial",
            occtools::gating::multinomial::step(*multinomial_table, channels, y.data(), draws), y,
            draws);
    }
    {
      Occupancy y = x;
      CountingDraws draws;
      check("gillespie", occtools::gating::gillespie::step(scheme, dt, channels, y.data(), draws),
            y, draws);
    }
  }
};

TEST(SteppersEdges, NoChannelsDrawNothing) {
  const Steppers steppers(occtools::gating::rates::potassium(0.3, 0.1));
  steppers.each(0, Occupancy{},
                [](const char* method, occtools::gating::rates::Status status, const Occupancy& y,
                   const CountingDraws& draws) {
                  EXPECT_EQ(status, occtools::gating::rates::Status::ok) << method;
                  EXPECT_EQ(y, Occupancy{}) << method;
                  EXPECT_EQ(draws.count, 0) << method;
                });
}

// One state: the channels stay. Gillespie draws nothing; the per-channel stepper draws once per
// channel, always.
TEST(SteppersEdges, OneStateKeepsItsChannels) {
  occtools::gating::rates::Rates one;
  one.states = 1;
  one.q[0][0] = nan;  // the diagonal is not read
  const Steppers steppers(one);
  for (const std::int32_t channels : {1, 100}) {
    steppers.each(channels, Occupancy{channels},
                  [&](const char* method, occtools::gating::rates::Status status,
                      const Occupancy& y, const CountingDraws& draws) {
                    EXPECT_EQ(status, occtools::gating::rates::Status::ok) << method;
                    EXPECT_EQ(y[0], channels) << method;
                    if (std::string_view(method) == "gillespie") {
                      EXPECT_EQ(draws.count, 0) << method;
                    }
                  });
  }
}

// A state that channels cannot leave keeps them; one they leave at once empties.
TEST(SteppersEdges, AbsorbingStates) {
  occtools::gating::rates::Rates scheme;
  scheme.states = 3;
  // Gone within the step, to within e^-1000; 50 channels x 1e4 per ms x dt are 5 10^4
  // expected events, within the Gillespie stepper's limit.
  scheme.q[0][1] = 1e4;
  const Steppers steppers(scheme);
  steppers.each(50, Occupancy{20, 0, 30},
                [](const char* method, occtools::gating::rates::Status status, const Occupancy& y,
                   const CountingDraws&) {
                  EXPECT_EQ(status, occtools::gating::rates::Status::ok) << method;
                  EXPECT_EQ(y, (Occupancy{0, 20, 30})) << method;
                });
}

// The largest channel count, in one state and spread over all: every channel is kept.
TEST(SteppersEdges, LargestChannelCountIsKept) {
  const Steppers steppers(occtools::gating::rates::potassium(0.3, 0.1));
  for (const Occupancy& x : {Occupancy{largest_count}, Occupancy{largest_count - 4, 1, 1, 1, 1}}) {
    Occupancy y = x;
    CountingDraws draws;
    ASSERT_EQ(occtools::gating::multinomial::step(*steppers.multinomial_table, largest_count,
                                                  y.data(), draws),
              occtools::gating::rates::Status::ok);
    std::int64_t sum = 0;
    for (const std::int32_t v : y) {
      EXPECT_GE(v, 0);
      sum += v;
    }
    EXPECT_EQ(sum, largest_count);
    EXPECT_LT(draws.count, 1000) << "the multinomial's cost does not follow the channels";
  }
}

// Vectors that do not add up to the channels, or with a negative entry, are refused by all
// three, leaving the vector and the record as they were.
TEST(SteppersEdges, RefuseVectorsThatDoNotAddUp) {
  const Steppers steppers(occtools::gating::rates::potassium(0.3, 0.1));
  struct Bad {
    std::int32_t channels;
    Occupancy x;
  };
  for (const Bad& bad : {Bad{10, {5, 4}}, Bad{10, {5, 6}}, Bad{10, {11, -1}}, Bad{-1, {}},
                         Bad{10, {0, 0, 0, 0, 0, 10}}}) {
    steppers.each(bad.channels, bad.x,
                  [&](const char* method, occtools::gating::rates::Status status,
                      const Occupancy& y, const CountingDraws& draws) {
                    EXPECT_EQ(status, occtools::gating::rates::Status::bad_occupancy) << method;
                    EXPECT_EQ(y, bad.x) << method;
                    EXPECT_EQ(draws.count, 0) << method;
                  });
  }
}

TEST(SteppersEdges, GillespieRefusesRatesAndStepLengths) {
  const occtools::gating::rates::Rates good = occtools::gating::rates::potassium(0.3, 0.1);
  const Occupancy x{10};
  const auto expect_refused = [&](const occtools::gating::rates::Rates& scheme, double step,
                                  occtools::gating::rates::Status expected) {
    Occupancy y = x;
    CountingDraws draws;
    EXPECT_EQ(occtools::gating::gillespie::step(scheme, step, 10, y.data(), draws), expected);
    EXPECT_EQ(y, x);
    EXPECT_EQ(draws.count, 0);
  };
  for (const double rate : {-1.0, nan, infinity}) {
    occtools::gating::rates::Rates bad = good;
    bad.q[1][0] = rate;
    expect_refused(bad, dt, occtools::gating::rates::Status::bad_rate);
  }
  for (const double step : {-dt, nan, infinity})
    expect_refused(good, step, occtools::gating::rates::Status::bad_step);
  occtools::gating::rates::Rates too_many = good;
  too_many.states = occtools::gating::rates::max_states + 1;
  expect_refused(too_many, dt, occtools::gating::rates::Status::bad_state_count);
  // dt = 0: nothing happens, nothing is drawn.
  Occupancy y = x;
  CountingDraws draws;
  EXPECT_EQ(occtools::gating::gillespie::step(good, 0.0, 10, y.data(), draws),
            occtools::gating::rates::Status::ok);
  EXPECT_EQ(y, x);
  EXPECT_EQ(draws.count, 0);
}

// Step matrices that are not matrices of probabilities are refused by both table makers,
// which leave the table as it was.
TEST(SteppersEdges, TablesRefuseMatricesThatAreNotProbabilities) {
  const occtools::gating::step_matrix::Matrix good =
      occtools::gating::step_matrix::of(occtools::gating::rates::two_state(0.5, 0.3), dt);
  const auto with = [&](std::int32_t i, std::int32_t j, double value) {
    occtools::gating::step_matrix::Matrix bad = good;
    bad.p[i][j] = value;
    return bad;
  };
  occtools::gating::step_matrix::Matrix no_states = good;
  no_states.states = 0;
  for (const auto& [bad, expected] :
       {std::pair{with(0, 1, good.p[0][1] + 1e-9),
                  occtools::gating::rates::Status::bad_probabilities},
        std::pair{with(1, 0, -1e-300), occtools::gating::rates::Status::bad_probabilities},
        std::pair{with(1, 1, nan), occtools::gating::rates::Status::bad_probabilities},
        std::pair{with(0, 0, 1.5), occtools::gating::rates::Status::bad_probabilities},
        std::pair{no_states, occtools::gating::rates::Status::bad_state_count}}) {
    occtools::gating::per_channel::Table per_channel_table;
    per_channel_table.states = 7;
    auto multinomial_table = std::make_unique<occtools::gating::multinomial::Table>();
    multinomial_table->channels.states = 7;
    EXPECT_EQ(occtools::gating::per_channel::make_table(bad, per_channel_table), expected);
    EXPECT_EQ(occtools::gating::multinomial::make_table(bad, *multinomial_table), expected);
    EXPECT_EQ(per_channel_table.states, 7);
    EXPECT_EQ(multinomial_table->channels.states, 7);
  }
}

// Draws of exactly 0.0 and 1.0, which a record gives rarely: every stepper keeps its channels
// and ends its step. For Gillespie a first draw of 0.0 is a wait beyond the step, and 1.0 an
// event at once, whose pick of 1.0 takes the last possible transition. The multinomial's
// binomials take two such draws in a row; a stream of 1.0 would reach their caps (see
// bounds_test.cpp).
TEST(SteppersEdges, DrawsAtBothEndsOfTheUnitInterval) {
  struct Constant {
    double value;
    std::int64_t left;
    Saru saru{5, 6};
    double draw_double() { return left-- > 0 ? value : saru.draw_double(); }
  };
  const Steppers steppers(occtools::gating::rates::potassium(0.3, 0.1));
  for (const double end : {0.0, 1.0})
    for (const std::int32_t channels : {5, 1000}) {
      const Occupancy start{channels / 5, channels / 5, channels / 5, channels / 5, channels / 5};
      Occupancy per = start;
      Occupancy multi = start;
      Occupancy events = start;
      Constant a{end, 1 << 20};
      Constant b{end, 2};
      Constant c{end, 3};
      EXPECT_EQ(
          occtools::gating::per_channel::step(steppers.per_channel_table, channels, per.data(), a),
          occtools::gating::rates::Status::ok);
      EXPECT_EQ(occtools::gating::multinomial::step(*steppers.multinomial_table, channels,
                                                    multi.data(), b),
                occtools::gating::rates::Status::ok);
      EXPECT_EQ(occtools::gating::gillespie::step(steppers.scheme, dt, channels, events.data(), c),
                occtools::gating::rates::Status::ok);
      for (const Occupancy& y : {per, multi, events}) {
        std::int64_t sum = 0;
        for (const std::int32_t v : y) {
          EXPECT_GE(v, 0);
          sum += v;
        }
        EXPECT_EQ(sum, channels) << end;
      }
      if (end == 0.0) {
        EXPECT_EQ(events, start);
      }
    }
}

// Every status has its own message.
TEST(SteppersEdges, StatusMessages) {
  EXPECT_STREQ(occtools::gating::rates::message(occtools::gating::rates::Status::bad_occupancy),
               "the occupancy vector has a negative entry or does not add up to the channels");
  EXPECT_STREQ(occtools::gating::rates::message(occtools::gating::rates::Status::bad_rate),
               "a transition rate is negative or not finite");
  EXPECT_STREQ(occtools::gating::rates::message(occtools::gating::rates::Status::bad_step),
               "the step length is negative or not finite");
}

// A binomial that gives a negative count (what binomial::draw returns where its loop reaches
// its cap; here a trial of no valid probability) ends the multinomial step with cap_reached,
// x and the draws as they were, even after other states have drawn.
TEST(SteppersEdges, MultinomialRestoresTheCellWhenABinomialGivesNoCount) {
  const Steppers steppers(occtools::gating::rates::potassium(0.3, 0.1));
  auto table = std::make_unique<occtools::gating::multinomial::Table>(*steppers.multinomial_table);
  table->rows[2].leave = occtools::gating::binomial::Trial{};
  for (const Occupancy& x : {Occupancy{500, 100, 400}, Occupancy{0, 3, 997}}) {
    Occupancy y = x;
    Saru saru(3, 4);
    const Saru before = saru;
    EXPECT_EQ(occtools::gating::multinomial::step(*table, 1000, y.data(), saru),
              occtools::gating::Status::cap_reached);
    EXPECT_EQ(y, x);
    EXPECT_EQ(saru.lcg_state, before.lcg_state);
    EXPECT_EQ(saru.weyl_state, before.weyl_state);
  }
}

// For every state count, the sized tables and steps (and the multinomial's step from P itself)
// give the bits, draws and vectors of the run-time ones, for few and many channels.
TEST(SteppersEdges, SizedAndRunTimeStepsAgree) {
  namespace gating = occtools::gating;
  for (std::int32_t n = 1; n <= gating::max_states; ++n)
    gating::with_state_count(n, [&]<std::int32_t N>() {
      gating::rates::Rates scheme;
      scheme.states = N;
      for (std::int32_t i = 0; i < N; ++i)
        for (std::int32_t j = 0; j < N; ++j) scheme.q[i][j] = ((2 * i + 3 * j) % 5) * 0.4;
      gating::step_matrix::Matrix matrix;
      gating::StepMatrix<N> sized_matrix;
      ASSERT_EQ(gating::step_matrix::compute(scheme, dt, matrix), gating::Status::ok);
      ASSERT_EQ(gating::step_matrix::compute(gating::rates::sized<N>(scheme), dt, sized_matrix),
                gating::Status::ok);
      auto table = std::make_unique<gating::multinomial::Table>();
      auto sized = std::make_unique<gating::MultinomialTable<N>>();
      ASSERT_EQ(gating::multinomial::make_table(matrix, *table), gating::Status::ok);
      ASSERT_EQ(gating::multinomial::make_table(sized_matrix, *sized), gating::Status::ok);
      for (std::int32_t i = 0; i < N; ++i)
        for (std::int32_t k = 0; k < N; ++k) {
          EXPECT_EQ(sized->channels.destinations[i][k], table->channels.destinations[i][k]);
          EXPECT_EQ(gating::ieee_math::bits_of(sized->channels.bounds[i][k]),
                    gating::ieee_math::bits_of(table->channels.bounds[i][k]));
        }
      for (const std::int32_t channels : {7, 40, 100000}) {
        Occupancy start{};
        for (std::int32_t i = 0; i < N; ++i) start[i] = channels / N;
        start[0] += channels % N;
        const auto expect_same = [&](const char* method, auto run_time, auto sized_step) {
          Occupancy a = start;
          Occupancy b = start;
          Saru draws_a(N, 7);
          Saru draws_b(N, 7);
          for (std::int32_t s = 0; s < 5; ++s) {
            ASSERT_EQ(run_time(a.data(), draws_a), gating::Status::ok) << method;
            ASSERT_EQ(sized_step(b.data(), draws_b), gating::Status::ok) << method;
          }
          EXPECT_EQ(a, b) << method << ", " << N << " states, " << channels << " channels";
          EXPECT_EQ(draws_a.lcg_state, draws_b.lcg_state) << method;
          EXPECT_EQ(draws_a.weyl_state, draws_b.weyl_state) << method;
        };
        expect_same(
            "per channel",
            [&](std::int32_t* x, Saru& d) {
              return gating::per_channel::step(table->channels, channels, x, d);
            },
            [&](std::int32_t* x, Saru& d) {
              return gating::per_channel::step(sized->channels, channels, x, d);
            });
        expect_same(
            "multinomial",
            [&](std::int32_t* x, Saru& d) {
              return gating::multinomial::step(*table, channels, x, d);
            },
            [&](std::int32_t* x, Saru& d) {
              return gating::multinomial::step(*sized, channels, x, d);
            });
        expect_same(
            "multinomial, run-time table at a known count",
            [&](std::int32_t* x, Saru& d) {
              return gating::multinomial::step(*table, channels, x, d);
            },
            [&](std::int32_t* x, Saru& d) {
              return gating::multinomial::step<N>(*table, channels, x, d);
            });
        expect_same(
            "multinomial from P, a row at a time",
            [&](std::int32_t* x, Saru& d) {
              return gating::multinomial::step(*table, channels, x, d);
            },
            [&](std::int32_t* x, Saru& d) {
              return gating::multinomial::step(sized_matrix, channels, x, d);
            });
      }
    });
}

}  // namespace

TEST(SizedScheme, DispatchPicksTheStateCountAndRefusesNoneOutOfRange) {
  namespace gating = occtools::gating;
  const auto states_of = [&]<std::int32_t N>() { return gating::Rates<N>::states; };
  for (std::int32_t n = 1; n <= gating::max_states; ++n)
    EXPECT_EQ(gating::with_state_count(n, states_of), n);
  EXPECT_EQ(gating::with_state_count(0, states_of), 0);
  EXPECT_EQ(gating::with_state_count(17, states_of), 0);

  const gating::rates::Rates scheme = gating::rates::potassium(0.3, 0.2);
  const gating::Rates<5> sized = gating::rates::sized<5>(scheme);
  for (std::int32_t i = 0; i < 5; ++i)
    EXPECT_EQ(gating::rates::exit_rate(sized, i), gating::rates::exit_rate(scheme, i)) << i;
  gating::Rates<5> bad = sized;
  bad.q[3][4] = -1.0;
  EXPECT_EQ(gating::rates::check(bad), gating::Status::bad_rate);
  EXPECT_EQ(gating::rates::check(sized), gating::Status::ok);
}
