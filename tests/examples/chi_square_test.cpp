// The chi-square tail against its closed forms and tabled quantiles, and the pooling of sparse
// categories.
#include "tests/support/chi_square.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using gating_test::chi_square_test;
using gating_test::chi_square_upper_tail;

TEST(ChiSquare, UpperTailMatchesClosedFormsAndQuantiles) {
  struct Case {
    double statistic;
    std::int32_t degrees;
    double tail;
  };
  const Case cases[] = {
      // 95% quantiles
      {3.841458820694124, 1, 0.05},
      {18.307038053275146, 10, 0.05},
      {124.34211340400407, 100, 0.05},
      // 2 degrees: exp(-x / 2); 4 degrees: exp(-x / 2) (1 + x / 2)
      {10.0, 2, 0.006737946999085467},
      {100.0, 2, 1.9287498479639178e-22},
      {30.0, 4, 4.8944371280292126e-06},
      // 1 degree: erfc(sqrt(x / 2)); 3 degrees: that plus sqrt(2x / pi) exp(-x / 2)
      {50.0, 1, 1.5374597944280351e-12},
      {0.5, 3, 0.9188914116546758},
      {300.0, 3, 9.94875834632771e-65},
      {0.0, 7, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(chi_square_upper_tail(c.statistic, c.degrees) / c.tail, 1.0, 1e-9)
        << c.statistic << " with " << c.degrees << " degrees";
}

TEST(ChiSquare, PoolsCategoriesExpectedFewerThanFiveTimes) {
  // 100 draws over five categories: the last three are expected 4, 0.5 and 0.5 times and are
  // pooled into one category expected 5 times.
  const std::vector<double> probabilities = {0.5, 0.45, 0.04, 0.005, 0.005};
  const std::vector<std::int64_t> observed = {45, 50, 3, 2, 0};
  const gating_test::ChiSquare test = chi_square_test(observed, probabilities);
  EXPECT_EQ(test.degrees, 2);
  EXPECT_DOUBLE_EQ(test.statistic, 25.0 / 50 + 25.0 / 45 + 0.0 / 5);
  EXPECT_DOUBLE_EQ(test.p_value, chi_square_upper_tail(test.statistic, 2));
}

}  // namespace
