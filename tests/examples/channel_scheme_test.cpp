// The schemes that the settings make: the built-in ones are families of gates, whose step
// matrix is the closed form of <gating/gate_family.h> bit for bit and whose rates (the
// Gillespie stepper's) are the library's two-state and potassium schemes bit for bit; a rates
// file's scheme is general, stepped by uniformisation even when its rates are those of gates.
#include <gating/gate_family.h>
#include <gating/rates.h>
#include <gating/step_matrix.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings.h"

namespace {

namespace gating = occtools::gating;

simulation::Settings settings_for(const std::string& scheme, double dt) {
  const std::string dt_text = std::to_string(dt);
  const std::vector<std::string_view> arguments = {
      "--scheme", scheme, "--dt", dt_text, "--duration", dt_text, "--record-every", dt_text};
  const simulation::CommandLine command = simulation::parse_command_line(arguments);
  if (const auto* refusal = std::get_if<simulation::Refusal>(&command))
    ADD_FAILURE() << refusal->message;
  return std::get<simulation::Settings>(command);
}

void expect_same_bits(const gating::step_matrix::Matrix& a, const gating::step_matrix::Matrix& b) {
  ASSERT_EQ(a.states, b.states);
  for (std::int32_t i = 0; i < a.states; ++i)
    for (std::int32_t j = 0; j < a.states; ++j) EXPECT_EQ(a.p[i][j], b.p[i][j]) << i << " to " << j;
}

void expect_same_bits(const gating::rates::Rates& a, const gating::rates::Rates& b) {
  ASSERT_EQ(a.states, b.states);
  for (std::int32_t i = 0; i < a.states; ++i)
    for (std::int32_t j = 0; j < a.states; ++j) EXPECT_EQ(a.q[i][j], b.q[i][j]) << i << " to " << j;
}

TEST(ChannelScheme, BuiltInSchemesStepInClosedFormAndRatesFilesByUniformisation) {
  struct Case {
    std::string scheme;
    double dt;
    double voltage;
    gating::GateFamily gates;    // the built-in scheme's
    gating::rates::Rates rates;  // the built-in scheme's, as the library writes it out
    bool built_in;
  };
  const auto potassium_at = [](double v, double dt) {
    const double alpha_n = gating::rates::potassium_alpha_n(v);
    const double beta_n = gating::rates::potassium_beta_n(v);
    return Case{"potassium", dt, v, {4, alpha_n, beta_n}, gating::rates::potassium(alpha_n, beta_n),
                true};
  };
  const Case two_state{"two-state", 0.1, 0.0, {1, 0.5, 1.0}, gating::rates::two_state(0.5, 1.0),
                       true};
  Case long_two_state = two_state;
  long_two_state.dt = 25.0;
  const Case cases[] = {
      two_state,
      long_two_state,
      potassium_at(40.0, 0.1),
      potassium_at(-30.0, 0.01),
      potassium_at(100.0, 5.0),
      {std::string(SCHEMES_DIR) + "/potassium.txt", 0.1, 40.0, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme + " at " + std::to_string(c.voltage) + " mV, dt " + std::to_string(c.dt));
    const simulation::ChannelScheme scheme = settings_for(c.scheme, c.dt).scheme_at(c.voltage);
    gating::step_matrix::Matrix made;
    ASSERT_EQ(scheme.step_matrix(c.dt, made), gating::Status::ok);
    gating::step_matrix::Matrix expected;
    if (c.built_in) {
      ASSERT_EQ(gating::step_matrix_of(c.gates, c.dt, expected), gating::Status::ok);
      expect_same_bits(scheme.rates(), c.rates);
    } else {
      ASSERT_EQ(gating::step_matrix::compute(scheme.rates(), c.dt, expected), gating::Status::ok);
    }
    expect_same_bits(made, expected);
  }
}

}  // namespace
