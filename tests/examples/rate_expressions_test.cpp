// The rates files of examples/gating/schemes against the rate functions they write out: the
// potassium file against the built-in scheme's, ulp by ulp, and the sodium file's master
// equation against the closed form of its independent m and h gates.
#include <gating/rates.h>
#include <gating/step_matrix.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "master_equation.h"
#include "scheme_file.h"
#include "tests/examples/gate_theory.h"

namespace {

using occtools::gating::rates::Rates;

simulation::RateFunctions scheme_file(const std::string& name) {
  auto scheme = simulation::read_scheme_file(std::string(SCHEMES_DIR) + "/" + name);
  if (const auto* error = std::get_if<std::string>(&scheme)) ADD_FAILURE() << *error;
  return std::get<simulation::RateFunctions>(scheme);
}

Rates at(const simulation::RateFunctions& scheme, double voltage) {
  auto rates = scheme.at(voltage);
  if (const auto* error = std::get_if<std::string>(&rates)) ADD_FAILURE() << *error;
  return std::get<Rates>(rates);
}

// The difference of a and b relative to the larger, in units of 2^-52 (about ulps).
double ulps_apart(double a, double b) {
  return std::abs(a - b) / std::nextafter(std::max(std::abs(a), std::abs(b)), INFINITY) /
         0x1p-52;
}

TEST(RatesFiles, ThePotassiumFileGivesTheBuiltInRatesWithinAFewUlp) {
  const simulation::RateFunctions file = scheme_file("potassium.txt");
  ASSERT_TRUE(file.depends_on_voltage());
  std::vector<double> voltages = {10.0, 10.0 + 1e-9, 9.999, 0.0, -120.0, 150.0};
  for (double v = -100.0; v <= 130.0; v += 0.37) voltages.push_back(v);
  for (const double v : voltages) {
    SCOPED_TRACE(v);
    const Rates built_in = occtools::gating::rates::potassium(
        occtools::gating::rates::potassium_alpha_n(v), occtools::gating::rates::potassium_beta_n(v));
    const Rates from_file = at(file, v);
    ASSERT_EQ(from_file.states, 5);
    for (std::int32_t i = 0; i < 5; ++i)
      for (std::int32_t j = 0; j < 5; ++j)
        // The file's exp and ln are muparser's (the C library's), the built-in scheme's the
        // project's own: each within an ulp or two, which ln(u) / (u - 1) compounds.
        EXPECT_LE(ulps_apart(from_file.q[i][j], built_in.q[i][j]), 10.0) << i << " to " << j;
  }
}

// The sodium channel's states are (m gates open, h open or closed): at a clamp from a start
// with every m gate closed and h open, the m gates and the h gate relax independently, so
// P(k m open, h open) = binomial(3, k; m(t)) (1 - i(t)) with i(t) the inactivated share.
TEST(RatesFiles, TheSodiumFilesMasterEquationIsThatOfItsIndependentGates) {
  const simulation::RateFunctions file = scheme_file("sodium.txt");
  constexpr double dt = 0.01;
  for (const double v : {-20.0, 0.0, 25.0, 60.0}) {
    SCOPED_TRACE(v);
    const Rates scheme = at(file, v);
    ASSERT_EQ(scheme.states, 8);
    const double alpha_m = 0.1 * (25.0 - v) / std::expm1((25.0 - v) / 10.0);
    const double m_opening = v == 25.0 ? 1.0 : alpha_m;
    const gating_test::Gates m{3, m_opening, 4.0 * std::exp(-v / 18.0)};
    const gating_test::Gates inactivation{1, 1.0 / (std::exp((30.0 - v) / 10.0) + 1.0),
                                          0.07 * std::exp(-v / 20.0)};
    simulation::ChannelDistribution channel(8);
    const auto step = occtools::gating::step_matrix::of(scheme, dt);
    for (std::int32_t record = 1; record <= 5; ++record) {
      channel.advance(step, 100);
      const double t = record * 100 * dt;
      const std::vector<double> gates = gating_test::state_probabilities(m, t);
      const double inactivated = gating_test::state_probabilities(inactivation, t)[1];
      for (std::int32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(channel.probabilities()[k], gates[k] * (1.0 - inactivated), 1e-9) << t;
        EXPECT_NEAR(channel.probabilities()[k + 4], gates[k] * inactivated, 1e-9) << t;
      }
    }
  }
}

}  // namespace
