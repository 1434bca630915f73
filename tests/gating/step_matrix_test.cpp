// exp(Q dt) against the closed form of independent gates, its rows, its refusals, and the
// product of step matrices against the transient of a voltage-step protocol.
#include "gating/step_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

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

}  // namespace
