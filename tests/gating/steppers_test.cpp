// Each stepper against theory: 10^4 cells of m = 1, 10, 100 and 1000 channels, two-state and
// potassium schemes at a clamp and the potassium scheme under a voltage-step protocol (rates
// changing every 1 ms), all channels closed at first. At three times, the occupancy rows
// against the multinomial of the single-channel transient (m <= 10) or each state's count
// against its binomial marginal (m >= 100), and each state's mean against the master
// equation. The same cells with one rate 20% off must be rejected.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpurng/saru.h"
#include "modules/error_codes.h"
#include "modules/math_utility.h"
#include "tests/gating/occupancy_theory.h"

namespace {

// Makes a list of rates, one entry for each time step, runs 10000 independent cells through it
// with one of three steppers, and compares the recorded occupancies with theory computed from a
// list of rates. The two lists are separate arguments: given the same rates the comparison must
// pass, and given cells run at altered rates it must fail. Simulation and theory share the step
// length, the recorded steps and the start with every channel in state 0, so a change to one of
// these has to reach both sides.
constexpr double dt = 0.1;  // ms
constexpr std::int32_t cells = 10000;
// 30 steps of 0.1 ms make 3 ms. The last recorded step is 30 and the voltage protocol has three
// entries of 10 steps each, so a larger value would index past its voltages.
constexpr std::int32_t steps = 30;

// The enumerators' values index the name arrays in name_of, here and in Protocol, so the orders
// must stay the same.
enum class Method { per_channel, multinomial, gillespie };
enum class Protocol { two_state_clamp, potassium_clamp, potassium_voltage_steps };

// The rates of each step of a protocol; `opening_factor` scales every opening rate (1.2 for the
// model 20% off).
std::vector<occtools::gating::rates::Rates> rates_of_steps(Protocol protocol,
                                                           double opening_factor) {
  std::vector<occtools::gating::rates::Rates> each;
  for (std::int32_t s = 0; s < steps; ++s) {
    switch (protocol) {
      case Protocol::two_state_clamp:
        each.push_back(occtools::gating::rates::two_state(0.5 * opening_factor, 0.3));
        break;
      case Protocol::potassium_clamp:
        each.push_back(occtools::gating::rates::potassium(
            occtools::gating::rates::potassium_alpha_n(40.0) * opening_factor,
            occtools::gating::rates::potassium_beta_n(40.0)));
        break;
      case Protocol::potassium_voltage_steps: {
        constexpr double voltages[] = {60.0, 0.0, 30.0};  // mV, 1 ms each
        // Integer division picks the voltage: steps 0 to 9 run at 60 mV, 10 to 19 at 0 mV and 20
        // to 29 at 30 mV.
        const double v = voltages[s / 10];
        each.push_back(occtools::gating::rates::potassium(
            occtools::gating::rates::potassium_alpha_n(v) * opening_factor,
            occtools::gating::rates::potassium_beta_n(v)));
        break;
      }
    }
  }
  return each;
}

// The steps of the recorded times: 0.3, 1 and 3 ms at the clamp; the end of each 1 ms under
// the protocol.
std::vector<std::int32_t> recorded_steps(Protocol protocol) {
  // These are numbers of steps done, not indices: 3 means after the step with s = 2. They must
  // ascend and not exceed `steps`, because simulate goes through them once with a single index.
  if (protocol == Protocol::potassium_voltage_steps) return {10, 20, 30};
  return {3, 10, 30};
}

using Occupancy = std::array<std::int32_t, occtools::gating::rates::max_states>;

// The occupancy of every cell at each recorded step.
std::vector<std::vector<Occupancy>> simulate(
    Method method, const std::vector<occtools::gating::rates::Rates>& each,
    const std::vector<std::int32_t>& recorded, std::int32_t channels) {
  // Tables are built once per step and shared by all cells, whichever method runs; the Gillespie
  // stepper takes its rates straight from `each`.
  std::vector<occtools::gating::step_matrix::Matrix> matrices;
  std::vector<occtools::gating::per_channel::Table> per_channel_tables(each.size());
  std::vector<std::unique_ptr<occtools::gating::multinomial::Table>> multinomial_tables;
  for (std::size_t s = 0; s < each.size(); ++s) {
    matrices.push_back(occtools::gating::step_matrix::of(each[s], dt));
    EXPECT_EQ(occtools::gating::per_channel::make_table(matrices[s], per_channel_tables[s]),
              occtools::gating::rates::Status::ok);
    multinomial_tables.push_back(std::make_unique<occtools::gating::multinomial::Table>());
    EXPECT_EQ(occtools::gating::multinomial::make_table(matrices[s], *multinomial_tables[s]),
              occtools::gating::rates::Status::ok);
  }
  // Indexed by recorded time, then by cell, and sized in advance so that each cell writes its own
  // slot.
  std::vector<std::vector<Occupancy>> records(recorded.size(), std::vector<Occupancy>(cells));
  for (std::int32_t cell = 0; cell < cells; ++cell) {
    // Each cell has its own stream, seeded by its index, so cells are independent and a rerun
    // gives the same records.
    Saru saru(static_cast<std::uint32_t>(cell), 2026);
    Occupancy x{};
    // All channels start in state 0, which check mirrors with a start probability of 1 there.
    x[0] = channels;
    std::size_t next = 0;
    for (std::int32_t s = 0; s < steps; ++s) {
      occtools::gating::rates::Status status = occtools::gating::rates::Status::ok;
      switch (method) {
        case Method::per_channel:
          status =
              occtools::gating::per_channel::step(per_channel_tables[s], channels, x.data(), saru);
          break;
        case Method::multinomial:
          status =
              occtools::gating::multinomial::step(*multinomial_tables[s], channels, x.data(), saru);
          break;
        case Method::gillespie:
          status = occtools::gating::gillespie::step(each[s], dt, channels, x.data(), saru);
          break;
      }
      // ADD_FAILURE marks the test failed without returning, as a fatal assertion cannot be used
      // in a function that returns a value.
      if (status != occtools::gating::rates::Status::ok) {
        ADD_FAILURE() << occtools::gating::rates::message(status);
        return records;
      }
      // s + 1 steps are done here. With {3, 10, 30}, the vector after s = 2 goes to records[0],
      // and the size test stops the lookup once the last time is stored.
      if (next < recorded.size() && s + 1 == recorded[next]) records[next++][cell] = x;
    }
  }
  return records;
}

// The smallest p-value of all checks of the records against the right model's transients, and
// a description of each check that fails at p <= 1e-4 or by 4 standard errors.
struct Verdict {
  double smallest_p = 1.0;
  std::string failures;
};

// The p-value is kept whether or not the check failed: the run at the right rates is judged by
// `failures`, the run at altered rates by `smallest_p`.
void add_check(Verdict& verdict, double p, const std::string& what, bool failed) {
  verdict.smallest_p = std::min(verdict.smallest_p, p);
  if (failed) verdict.failures += what + "\n";
}

Verdict check(const std::vector<std::vector<Occupancy>>& records,
              const std::vector<occtools::gating::rates::Rates>& each,
              const std::vector<std::int32_t>& recorded, std::int32_t channels) {
  const std::int32_t states = each[0].states;
  std::vector<double> start(states, 0.0);
  start[0] = 1.0;
  Verdict verdict;
  for (std::size_t r = 0; r < recorded.size(); ++r) {
    std::vector<occtools::gating::step_matrix::Matrix> matrices;
    // The transient needs the matrices of all steps up to the recorded time, in order, because
    // under the voltage protocol they differ.
    for (std::int32_t s = 0; s < recorded[r]; ++s)
      matrices.push_back(occtools::gating::step_matrix::of(each[s], dt));
    const std::vector<double> p = occupancy_theory::transient(start, matrices);
    const std::string at = "step " + std::to_string(recorded[r]) + ": ";
    // Ten channels in five states have 1001 possible vectors, few enough to count each one. A
    // hundred channels have 4598126, far more than the 10000 cells could fill, so larger counts
    // are tested one state at a time.
    if (channels <= 10) {
      std::int32_t status = -1;
      const math_utility::OccupancyRanking ranking(channels, states, status);
      EXPECT_EQ(status, error_codes::success);
      std::vector<std::int64_t> observed(ranking.rows(), 0);
      // Rows are numbered from 1 and the arrays from 0, hence the - 1 here and in the loop over
      // rows below.
      for (const Occupancy& x : records[r]) ++observed[ranking.view().row_of(x.data()) - 1];
      std::vector<double> probabilities(ranking.rows());
      std::vector<std::int32_t> vector(states);
      for (std::int64_t row = 1; row <= ranking.rows(); ++row) {
        ranking.view().vector_of(row, vector.data());
        probabilities[row - 1] = occupancy_theory::multinomial_probability(vector, p);
      }
      const auto test = gating_test::chi_square_test(observed, probabilities);
      add_check(verdict, test.p_value, at + "rows, chi-square p " + std::to_string(test.p_value),
                test.p_value <= 1e-4);
    } else {
      // Channels move independently, so the count in one state is binomial with the single
      // channel's probability of that state. Counts of different states are correlated, and each
      // gets its own test.
      for (std::int32_t s = 0; s < states; ++s) {
        std::vector<std::int32_t> counts;
        for (const Occupancy& x : records[r]) counts.push_back(x[s]);
        const auto test = occupancy_theory::binomial_chi_square(counts, channels, p[s]);
        add_check(
            verdict, test.p_value,
            at + "state " + std::to_string(s) + ", chi-square p " + std::to_string(test.p_value),
            test.p_value <= 1e-4);
      }
    }
    for (std::int32_t s = 0; s < states; ++s) {
      double sum = 0.0;
      for (const Occupancy& x : records[r]) sum += x[s];
      const double mean = sum / cells;
      const double expected = channels * p[s];
      // One cell's count has variance m p (1 - p), and the mean over the cells has that divided by
      // their number. With m = 100 and p = 0.5 this is sqrt(25 / 10000) = 0.05 channels.
      const double standard_error = std::sqrt(channels * p[s] * (1.0 - p[s]) / cells);
      // A state with probability exactly 0 or 1 has no spread, so its mean must match exactly: z
      // is then 0, or a huge value that fails the check.
      const double z = standard_error > 0.0 ? (mean - expected) / standard_error
                                            : (mean == expected ? 0.0 : 1e9);
      // Failure is decided by z, not by p; 4 standard errors correspond to a two-sided p of about
      // 6e-5.
      add_check(verdict, occupancy_theory::normal_two_sided(z),
                at + "state " + std::to_string(s) + " mean " + std::to_string(mean) +
                    ", expected " + std::to_string(expected) + " (z " + std::to_string(z) + ")",
                std::abs(z) >= 4.0);
    }
  }
  return verdict;
}

struct Case {
  // The order of the members matters: cases() fills them by position and the test unpacks them by
  // position.
  Method method;
  Protocol protocol;
  std::int32_t channels;
};

// GoogleTest needs unique names of letters, digits and underscores, such as
// gillespie_two_state_m10.
std::string name_of(const testing::TestParamInfo<Case>& info) {
  constexpr const char* methods[] = {"per_channel", "multinomial", "gillespie"};
  constexpr const char* protocols[] = {"two_state", "potassium", "potassium_voltage_steps"};
  return std::string(methods[static_cast<int>(info.param.method)]) + "_" +
         protocols[static_cast<int>(info.param.protocol)] + "_m" +
         std::to_string(info.param.channels);
}

class StepperAgainstTheory : public testing::TestWithParam<Case> {};

TEST_P(StepperAgainstTheory, MatchesTheMasterEquationAndRejectsARateTwentyPercentOff) {
  const auto [method, protocol, channels] = GetParam();
  const auto right = rates_of_steps(protocol, 1.0);
  const auto recorded = recorded_steps(protocol);
  const Verdict verdict =
      check(simulate(method, right, recorded, channels), right, recorded, channels);
  EXPECT_TRUE(verdict.failures.empty()) << verdict.failures;
  // Only the simulation gets the scaled rates; the theory keeps the right ones. For two states the
  // opening rate goes from 0.5 to 0.6 against a closing rate of 0.3, which moves the steady open
  // fraction from 0.625 to about 0.667.
  const auto wrong = rates_of_steps(protocol, 1.2);
  const Verdict power =
      check(simulate(method, wrong, recorded, channels), right, recorded, channels);
  // One strong rejection among all checks is enough. The limit is a hundred times below the 1e-4
  // at which a chi-square check fails, so a chance low value among many checks hardly passes for a
  // rejection.
  EXPECT_LT(power.smallest_p, 1e-6) << "a rate 20% off is not rejected";
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // Three methods, three protocols and four channel counts give 36 cases, each simulated twice.
  for (const Method method : {Method::per_channel, Method::multinomial, Method::gillespie})
    for (const Protocol protocol :
         {Protocol::two_state_clamp, Protocol::potassium_clamp, Protocol::potassium_voltage_steps})
      for (const std::int32_t channels : {1, 10, 100, 1000})
        all.push_back({method, protocol, channels});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Steppers, StepperAgainstTheory, testing::ValuesIn(cases()), name_of);

}  // namespace
