// The reference simulation of examples/gating, built from its own sources: both ways of drawing
// give the same trajectories, and the cells follow the single channel's master equation, in
// their stationary distribution and in their relaxation from every channel closed. Each check
// of theory is also run on a simulation with one rate deliberately wrong, which it must reject.
// The seeds are fixed, so every statistic is the same on every run.
#include <gating/rates.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cell_grid.h"
#include "modules/error_codes.h"
#include "tests/examples/gate_theory.h"
#include "tests/examples/on_device.h"
#include "tests/support/chi_square.h"
#include "time_course.h"

namespace {

using gating_test::Gates;
using simulation::CellGrid;
using simulation::Drawing;

constexpr std::int32_t channels = 10;
constexpr simulation::GridShape many_cells{32, 32, 32};
constexpr std::int32_t seed = 20261221;
constexpr double clamp_depolarisation = 40.0;  // mV

const Gates two_state{1, 0.5, 1.0};
const Gates potassium{4, occtools::gating::rates::potassium_alpha_n(clamp_depolarisation),
                      occtools::gating::rates::potassium_beta_n(clamp_depolarisation)};

// The gates as the program's built-in schemes are: a family, stepped in closed form.
simulation::ChannelScheme scheme_of(const Gates& gates) {
  return simulation::ChannelScheme(
      occtools::gating::GateFamily{gates.gates, gates.opening, gates.closing});
}

struct NamedMethod {
  const char* name;
  simulation::Method method;
};
const NamedMethod methods[] = {{"per-channel", simulation::Method::per_channel},
                               {"multinomial", simulation::Method::multinomial},
                               {"gillespie", simulation::Method::gillespie}};

// A simulation, and the theory it is checked against.
struct Case {
  std::string name;
  Gates simulated;
  Gates theory;
  bool agrees;
};

const Case cases[] = {
    {"two-state", two_state, two_state, true},
    {"two-state closing 20% too fast", {1, 0.5, 1.2}, two_state, false},
    {"potassium at 40 mV", potassium, potassium, true},
    {"potassium with beta_n 20% too large",
     {4, potassium.opening, potassium.closing * 1.2},
     potassium,
     false},
};

class GatingSimulation : public gating_test::OnDevice {};

std::vector<std::int64_t> rows_of(const CellGrid& grid) {
  std::vector<std::int64_t> rows;
  EXPECT_EQ(grid.copy_rows(rows), error_codes::success);
  return rows;
}

TEST_F(GatingSimulation, BothWaysOfDrawingGiveTheSameTrajectories) {
  // A grid whose last block is partial, and rounds that swap the ways between the grids, so
  // that each way must leave the records where the other goes on from.
  constexpr simulation::GridShape shape{7, 5, 11};
  for (const Gates& gates : {two_state, potassium}) {
    SCOPED_TRACE(testing::Message() << gates.gates << " gates");
    std::int32_t status_a = -1, status_b = -1;
    CellGrid a(shape, channels, scheme_of(gates), 0.1, simulation::Method::per_channel, seed,
               status_a);
    CellGrid b(shape, channels, scheme_of(gates), 0.1, simulation::Method::per_channel, seed,
               status_b);
    ASSERT_EQ(status_a, error_codes::success);
    ASSERT_EQ(status_b, error_codes::success);
    for (int round = 0; round < 6; ++round) {
      const bool a_in_kernel = round % 2 == 0;
      ASSERT_EQ(a.advance(3, a_in_kernel ? Drawing::in_kernel : Drawing::through_array),
                error_codes::success);
      ASSERT_EQ(b.advance(3, a_in_kernel ? Drawing::through_array : Drawing::in_kernel),
                error_codes::success);
      const std::vector<std::int64_t> rows = rows_of(a);
      ASSERT_EQ(rows, rows_of(b)) << "round " << round;
      ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [](std::int64_t r) { return r != 1; }));
    }
  }
}

// The distribution of the cells' rows once the start is forgotten (60 ms, over 20 time
// constants of either scheme) against the multinomial distribution of the single channel's
// stationary probabilities, by a chi-square test over 32768 cells.
TEST_F(GatingSimulation, StationaryCellsAreMultinomialInTheChannelsProbabilities) {
  for (const auto& [method_name, method] : methods)
    for (const Case& c : cases) {
      const std::string name = c.name + ", " + method_name;
      SCOPED_TRACE(name);
      std::int32_t status = -1;
      CellGrid grid(many_cells, channels, scheme_of(c.simulated), 0.5, method, seed, status);
      ASSERT_EQ(status, error_codes::success);
      ASSERT_EQ(grid.advance(120, Drawing::in_kernel), error_codes::success);
      const math_utility::OccupancyRanking& ranking = grid.ranking();
      std::vector<std::int64_t> observed(ranking.rows(), 0);
      for (const std::int64_t row : rows_of(grid)) ++observed[row - 1];

      const std::vector<double> stationary =
          gating_test::state_probabilities(c.theory, std::numeric_limits<double>::infinity());
      std::vector<double> expected(ranking.rows());
      std::vector<std::int32_t> occupancy(ranking.states());
      for (std::int64_t row = 1; row <= ranking.rows(); ++row) {
        ASSERT_EQ(ranking.vector_of(row, occupancy), error_codes::success);
        expected[row - 1] = gating_test::multinomial_probability(occupancy, stationary);
      }
      const gating_test::ChiSquare test = gating_test::chi_square_test(observed, expected);
      std::printf("%s: chi-square %.1f on %d degrees of freedom, p = %.3g\n", name.c_str(),
                  test.statistic, test.degrees, test.p_value);
      if (c.agrees)
        EXPECT_GT(test.p_value, 1e-3);
      else
        EXPECT_LT(test.p_value, 1e-12);
    }
}

// The mean occupancy of each state over 32768 cells at a few times after a start with every
// channel closed, against channels x the master equation's probability, in standard errors
// sqrt(channels p (1 - p) / cells) of the mean (the channels of a cell are independent).
TEST_F(GatingSimulation, MeanOccupancyRelaxesAsTheChannelsMasterEquation) {
  constexpr double dt = 0.1;  // ms
  const std::int32_t checked_steps[] = {5, 10, 20, 40, 80};
  for (const auto& [method_name, method] : methods)
    for (const Case& c : cases) {
      const std::string name = c.name + ", " + method_name;
      SCOPED_TRACE(name);
      std::int32_t status = -1;
      CellGrid grid(many_cells, channels, scheme_of(c.simulated), dt, method, seed, status);
      ASSERT_EQ(status, error_codes::success);
      double largest_error = 0.0;  // in standard errors
      std::int32_t done = 0;
      std::string report;
      for (const std::int32_t steps : checked_steps) {
        ASSERT_EQ(grid.advance(steps - done, Drawing::in_kernel), error_codes::success);
        done = steps;
        const double t = steps * dt;
        const std::vector<double> means = simulation::mean_occupancy(rows_of(grid), grid.ranking());
        const std::vector<double> p = gating_test::state_probabilities(c.theory, t);
        double error_at_t = 0.0;
        for (std::size_t s = 0; s < p.size(); ++s) {
          const double standard_error = std::sqrt(channels * p[s] * (1.0 - p[s]) / grid.cells());
          error_at_t = std::max(error_at_t, std::abs(means[s] - channels * p[s]) / standard_error);
        }
        largest_error = std::max(largest_error, error_at_t);
        char line[64];
        std::snprintf(line, sizeof line, " t = %.1f ms: %.2f;", t, error_at_t);
        report += line;
      }
      std::printf("%s: largest error in standard errors,%s\n", name.c_str(), report.c_str());
      if (c.agrees)
        EXPECT_LT(largest_error, 5.0);
      else
        EXPECT_GT(largest_error, 10.0);
    }
}

}  // namespace
