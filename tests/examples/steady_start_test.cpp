// The steady start: the stationary law against the closed form of independent gates, and the
// cells' first occupancies against the multinomial of that law, by a chi-square test that
// also rejects a law with one state's share deliberately wrong. Each cell draws from its own
// record, so a smaller grid's cells start as the same cells of a larger one.
#include <gating/rates.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "cell_grid.h"
#include "modules/error_codes.h"
#include "steady_start.h"
#include "tests/examples/gate_theory.h"
#include "tests/examples/on_device.h"
#include "tests/support/chi_square.h"

namespace {

using simulation::CellGrid;

constexpr std::int32_t channels = 10;
constexpr std::int32_t seed = 20261221;
const gating_test::Gates potassium{4, occtools::gating::rates::potassium_alpha_n(40.0),
                                   occtools::gating::rates::potassium_beta_n(40.0)};
const simulation::ChannelScheme scheme(occtools::gating::GateFamily{
    potassium.gates, potassium.opening, potassium.closing});

class SteadyStart : public gating_test::OnDevice {};

std::vector<std::int64_t> first_rows(simulation::GridShape shape, const std::vector<double>& law) {
  std::int32_t status = -1;
  CellGrid grid(shape, channels, scheme, 0.1, simulation::Method::per_channel, seed, status);
  EXPECT_EQ(status, error_codes::success);
  EXPECT_EQ(grid.draw_occupancies(law), error_codes::success);
  std::vector<std::int64_t> rows;
  EXPECT_EQ(grid.copy_rows(rows), error_codes::success);
  return rows;
}

TEST(StationaryLaw, IsTheClosedFormOfIndependentGatesAndRefusesTwoClosedClasses) {
  const std::vector<double> exact =
      gating_test::state_probabilities(potassium, std::numeric_limits<double>::infinity());
  const auto law = simulation::stationary_law(scheme.rates());
  ASSERT_TRUE(law);
  for (std::size_t s = 0; s < exact.size(); ++s) EXPECT_NEAR((*law)[s], exact[s], 1e-14);
  occtools::gating::rates::Rates split;  // 1 <-> 2 and 3 <-> 4, never between
  split.states = 4;
  split.q[0][1] = split.q[1][0] = split.q[2][3] = split.q[3][2] = 1.0;
  EXPECT_FALSE(simulation::stationary_law(split));
}

TEST_F(SteadyStart, FirstOccupanciesAreMultinomialInTheStationaryLaw) {
  const std::vector<double> law = *simulation::stationary_law(scheme.rates());
  std::vector<double> wrong = law;  // state 5's share 10% too large
  wrong[3] -= 0.1 * wrong[4];
  wrong[4] *= 1.1;
  const std::vector<std::int64_t> rows = first_rows({32, 32, 32}, law);
  std::int32_t status = -1;
  const math_utility::OccupancyRanking ranking(channels, law.size(), status);
  ASSERT_EQ(status, error_codes::success);
  std::vector<std::int64_t> observed(ranking.rows(), 0);
  for (const std::int64_t row : rows) ++observed[row - 1];
  for (const auto& [theory, agrees] : {std::pair{law, true}, std::pair{wrong, false}}) {
    std::vector<double> expected(ranking.rows());
    std::vector<std::int32_t> occupancy(ranking.states());
    for (std::int64_t row = 1; row <= ranking.rows(); ++row) {
      ASSERT_EQ(ranking.vector_of(row, occupancy), error_codes::success);
      expected[row - 1] = gating_test::multinomial_probability(occupancy, theory);
    }
    const gating_test::ChiSquare test = gating_test::chi_square_test(observed, expected);
    std::printf("steady start against the %s law: chi-square %.1f on %d degrees, p = %.3g\n",
                agrees ? "stationary" : "wrong", test.statistic, test.degrees, test.p_value);
    if (agrees)
      EXPECT_GT(test.p_value, 1e-3);
    else
      EXPECT_LT(test.p_value, 1e-12);
  }
  const std::vector<std::int64_t> fewer = first_rows({7, 1, 1}, law);
  EXPECT_TRUE(std::equal(fewer.begin(), fewer.end(), rows.begin()));
}

}  // namespace
