// exp(Q dt) against the closed form of independent gates, its rows, its refusals, the product
// of step matrices against the transient of a voltage-step protocol, and matrices that the
// steppers' tables accept for schemes with absorbing states over a sweep of dt.
#include "gating/step_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "tests/gating/occupancy_theory.h"

namespace {

// Each entry of exp(Q dt) for a scheme of independent gates, within `ulps` of the closed form
// in relative terms, and each row summing to 1 within 1e-15.
void expect_closed_form(std::int32_t gates, double opening, double closing, double dt,
                        double ulps) {
  const occtools::gating::step_matrix::Matrix matrix = occtools::gating::step_matrix::of(
      occtools::gating::rates::independent_gates(gates, opening, closing), dt);
  for (std::int32_t i = 0; i <= gates; ++i) {
    // From state i, i gates start open and gates - i closed, each moving on its own: the row
    // is the distribution of the open count, the convolution of the single gates' transients.
    const auto open_gate = occupancy_theory::independent_gates(1, 1.0, opening, closing, dt);
    const auto closed_gate = occupancy_theory::independent_gates(1, 0.0, opening, closing, dt);
    std::vector<long double> row(gates + 1, 0.0L);
    row[0] = 1.0L;
    for (std::int32_t g = 0; g < gates; ++g) {
      const auto& gate = g < i ? open_gate : closed_gate;
      std::vector<long double> next(gates + 1, 0.0L);
      for (std::int32_t k = 0; k < gates; ++k) {
        next[k] += row[k] * gate[0];
        next[k + 1] += row[k] * gate[1];
      }
      next[gates] += row[gates] * gate[0];
      row = next;
    }
    double sum = 0.0;
    for (std::int32_t j = 0; j <= gates; ++j) {
      const double expected = static_cast<double>(row[j]);
      EXPECT_NEAR(matrix.p[i][j], expected, ulps * 0x1p-52 * expected + 1e-300)
          << gates << " gates, dt " << dt << ", [" << i << "][" << j << "]";
      sum += matrix.p[i][j];
    }
    EXPECT_NEAR(sum, 1.0, 1e-15);
  }
}

TEST(StepMatrix, IndependentGatesWithinAFewUlp) {
  for (const double dt : {1e-6, 0.01, 0.1, 0.5}) {
    expect_closed_form(1, 0.5, 0.3, dt, 8.0);
    expect_closed_form(4, occtools::gating::rates::potassium_alpha_n(40.0),
                       occtools::gating::rates::potassium_beta_n(40.0), dt, 8.0);
    // the smallest entries, 15 transitions away, gather about an ulp per transition
    expect_closed_form(15, 0.2, 0.05, dt, 32.0);
  }
}

// With lambda dt above 1 the step is halved and squared back: the error grows with the
// halvings but the rows still sum to 1.
TEST(StepMatrix, LongStepsBySquaring) {
  expect_closed_form(4, 0.3, 0.1, 20.0, 256.0);
  expect_closed_form(1, 5.0, 3.0, 100.0, 2048.0);
}

TEST(StepMatrix, IdentityWithoutTransitionsOrTime) {
  const occtools::gating::rates::Rates scheme = occtools::gating::rates::potassium(0.3, 0.1);
  occtools::gating::rates::Rates still;
  still.states = 3;
  for (const auto& [rates_, dt] : {std::pair{scheme, 0.0}, std::pair{still, 2.0}}) {
    const occtools::gating::step_matrix::Matrix matrix =
        occtools::gating::step_matrix::of(rates_, dt);
    for (std::int32_t i = 0; i < rates_.states; ++i)
      for (std::int32_t j = 0; j < rates_.states; ++j)
        EXPECT_EQ(matrix.p[i][j], i == j ? 1.0 : 0.0);
  }
  occtools::gating::rates::Rates one;
  one.states = 1;
  one.q[0][0] = -7.0;  // the diagonal is not read
  EXPECT_EQ(occtools::gating::step_matrix::of(one, 1.0).p[0][0], 1.0);
}

TEST(StepMatrix, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  occtools::gating::rates::Rates scheme = occtools::gating::rates::potassium(0.3, 0.1);
  occtools::gating::step_matrix::Matrix untouched;
  untouched.p[0][0] = 42.0;
  for (const double dt : {-1e-9, nan, infinity, 1e300})
    EXPECT_EQ(occtools::gating::step_matrix::compute(scheme, dt, untouched),
              occtools::gating::rates::Status::bad_step)
        << dt;
  for (const double rate : {-1e-9, nan, infinity}) {
    occtools::gating::rates::Rates bad = scheme;
    bad.q[2][3] = rate;
    EXPECT_EQ(occtools::gating::step_matrix::compute(bad, 0.1, untouched),
              occtools::gating::rates::Status::bad_rate)
        << rate;
  }
  for (const std::int32_t states : {0, -1, 17}) {
    occtools::gating::rates::Rates bad = scheme;
    bad.states = states;
    EXPECT_EQ(occtools::gating::step_matrix::compute(bad, 0.1, untouched),
              occtools::gating::rates::Status::bad_state_count);
  }
  EXPECT_EQ(untouched.p[0][0], 42.0);
  scheme.q[0][1] = -1.0;
  EXPECT_THROW(
      {
        try {
          occtools::gating::step_matrix::of(scheme, 0.1);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "step matrix: a transition rate is negative or not finite");
          throw;
        }
      },
      std::invalid_argument);
}

// A voltage-step protocol, rates changing every 1 ms: the product of the step matrices equals
// the piecewise closed form of each gate.
TEST(StepMatrix, ProductOverAVoltageStepProtocol) {
  constexpr double dt = 0.1;
  std::vector<occtools::gating::step_matrix::Matrix> steps;
  double n = 0.0;  // the gate's open probability by the closed form
  for (const double v : {0.0, 60.0, 20.0, -10.0}) {
    const double alpha = occtools::gating::rates::potassium_alpha_n(v);
    const double beta = occtools::gating::rates::potassium_beta_n(v);
    for (int s = 0; s < 10; ++s)
      steps.push_back(
          occtools::gating::step_matrix::of(occtools::gating::rates::potassium(alpha, beta), dt));
    n = occupancy_theory::independent_gates(1, n, alpha, beta, 1.0)[1];
  }
  const std::vector<double> start = {1.0, 0.0, 0.0, 0.0, 0.0};
  const auto product = occupancy_theory::transient(start, steps);
  const auto expected = occupancy_theory::independent_gates(4, n, 0.0, 1.0, 0.0);
  for (std::size_t s = 0; s < expected.size(); ++s)
    EXPECT_NEAR(product[s], expected[s], 1e-14 * expected[s] + 1e-300) << s;
}

// Schemes with a state that channels cannot leave, over 1,000 dt from 0.001 to 1 ms and a
// few long steps: every matrix is one that check and both table makers accept, its entries in
// [0, 1], and an absorbing state's row is exactly the identity's. Before entries were kept at
// or below 1, rounding put an absorbing diagonal at 1 + 2^-52 for about one dt in eight.
TEST(StepMatrix, AbsorbingStatesGiveMatricesTheTablesAccept) {
  occtools::gating::rates::Rates readme;  // the README's rates file: 3 inactivates for good
  readme.states = 3;
  readme.q[0][1] = 0.5;
  readme.q[1][0] = 1.0;
  readme.q[1][2] = 0.25;
  occtools::gating::rates::Rates two_state;  // opens once and stays open
  two_state.states = 2;
  two_state.q[0][1] = 1.0;
  // gates that open and never close: all open absorbs
  const occtools::gating::rates::Rates gates =
      occtools::gating::rates::independent_gates(4, 0.7, 0.0);
  occtools::gating::rates::Rates chain;  // a 16-state chain to its last state, fast and slow
  chain.states = occtools::gating::rates::max_states;
  for (std::int32_t i = 0; i + 1 < chain.states; ++i) chain.q[i][i + 1] = i % 2 == 0 ? 3.0 : 1e-7;
  std::vector<double> steps;
  for (std::int32_t k = 0; k < 1000; ++k) steps.push_back(0.001 * std::pow(1000.0, k / 999.0));
  for (const double long_step : {3.0, 50.0, 1e4}) steps.push_back(long_step);

  auto multinomial_table = std::make_unique<occtools::gating::multinomial::Table>();
  for (const occtools::gating::rates::Rates& scheme : {readme, two_state, gates, chain}) {
    std::int32_t refused = 0;
    for (const double step : steps) {
      occtools::gating::step_matrix::Matrix matrix;
      ASSERT_EQ(occtools::gating::step_matrix::compute(scheme, step, matrix),
                occtools::gating::Status::ok);
      occtools::gating::per_channel::Table per_channel_table;
      refused += occtools::gating::step_matrix::check(matrix) != occtools::gating::Status::ok ||
                 occtools::gating::per_channel::make_table(matrix, per_channel_table) !=
                     occtools::gating::Status::ok ||
                 occtools::gating::multinomial::make_table(matrix, *multinomial_table) !=
                     occtools::gating::Status::ok;
      for (std::int32_t i = 0; i < scheme.states; ++i) {
        const bool absorbing = occtools::gating::rates::exit_rate(scheme, i) == 0.0;
        for (std::int32_t j = 0; j < scheme.states; ++j) {
          EXPECT_TRUE(matrix.p[i][j] >= 0.0 && matrix.p[i][j] <= 1.0)
              << scheme.states << " states, dt " << step << ", [" << i << "][" << j << "]";
          if (absorbing) {
            EXPECT_EQ(matrix.p[i][j], i == j ? 1.0 : 0.0) << step;
          }
        }
      }
    }
    EXPECT_EQ(refused, 0) << scheme.states << " states";
  }
}

// The sized matrix of every state count has the bits of the run-time one, and check refuses
// in it what it refuses in the run-time one.
TEST(StepMatrix, SizedAndRunTimeGiveTheSameBits) {
  namespace gating = occtools::gating;
  for (std::int32_t n = 1; n <= gating::max_states; ++n)
    gating::with_state_count(n, [&]<std::int32_t N>() {
      gating::rates::Rates scheme;
      scheme.states = N;
      for (std::int32_t i = 0; i < N; ++i)
        for (std::int32_t j = 0; j < N; ++j)
          scheme.q[i][j] = ((3 * i + 5 * j) % 7) * 0.13;  // some zero, some absorbing rows
      for (const double step : {0.0, 0.01, 0.1, 4.0}) {
        gating::step_matrix::Matrix run_time;
        gating::StepMatrix<N> sized;
        ASSERT_EQ(gating::step_matrix::compute(scheme, step, run_time), gating::Status::ok);
        ASSERT_EQ(gating::step_matrix::compute(gating::rates::sized<N>(scheme), step, sized),
                  gating::Status::ok);
        EXPECT_EQ(run_time.states, N);
        for (std::int32_t i = 0; i < N; ++i)
          for (std::int32_t j = 0; j < N; ++j)
            EXPECT_EQ(gating::ieee_math::bits_of(sized.p[i][j]),
                      gating::ieee_math::bits_of(run_time.p[i][j]))
                << N << " states, dt " << step << ", [" << i << "][" << j << "]";
        EXPECT_EQ(gating::step_matrix::check(sized), gating::Status::ok);
        sized.p[N - 1][0] = -1e-300;
        EXPECT_EQ(gating::step_matrix::check(sized), gating::Status::bad_probabilities);
      }
      gating::Rates<N> bad = gating::rates::sized<N>(scheme);
      bad.q[N - 1][0] = std::numeric_limits<double>::infinity();  // N = 1: the diagonal
      gating::StepMatrix<N> untouched{};
      untouched.p[0][0] = 42.0;
      EXPECT_EQ(gating::step_matrix::compute(bad, 0.1, untouched),
                N == 1 ? gating::Status::ok : gating::Status::bad_rate);
      EXPECT_EQ(untouched.p[0][0], N == 1 ? 1.0 : 42.0);
      EXPECT_EQ(gating::step_matrix::compute(gating::rates::sized<N>(scheme), -1.0, untouched),
                gating::Status::bad_step);
      EXPECT_EQ(untouched.p[0][0], N == 1 ? 1.0 : 42.0);
    });
}

}  // namespace
