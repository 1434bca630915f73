// The project's own exp, log, log1p and Stirling correction against the host library's, in
// ulp, over their ranges and at their special values.
#include "gating/ieee_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// |a - b| in units in the last place of b.
double ulps(double a, double b) {
  if (a == b) return 0.0;
  const double ulp = std::nextafter(std::abs(b), infinity) - std::abs(b);
  return std::abs(a - b) / ulp;
}

// Arguments spread over the range by their bits: uniform in the exponent.
template <typename Check>
void sweep(double low, double high, Check check) {
  std::mt19937_64 engine(2026);
  std::uniform_real_distribution<double> uniform(low, high);
  for (int i = 0; i < 200000; ++i) check(uniform(engine));
}

TEST(IeeeMath, ExpWithinTwoUlp) {
  sweep(-745.0, 709.7, [](double x) {
    EXPECT_LE(ulps(occtools::gating::ieee_math::exp(x), std::exp(x)), 2.0) << x;
  });
  sweep(-1.0, 1.0, [](double x) {
    EXPECT_LE(ulps(occtools::gating::ieee_math::exp(x), std::exp(x)), 2.0) << x;
  });
  // subnormal results, within 1 ulp of the smallest subnormal
  for (const double x : {-708.5, -720.0, -740.0, -744.4})
    EXPECT_LE(std::abs(occtools::gating::ieee_math::exp(x) - std::exp(x)), 4.9406564584124654e-324)
        << x;
}

TEST(IeeeMath, ExpSpecialValues) {
  EXPECT_EQ(occtools::gating::ieee_math::exp(0.0), 1.0);
  EXPECT_EQ(occtools::gating::ieee_math::exp(-0.0), 1.0);
  EXPECT_EQ(occtools::gating::ieee_math::exp(-infinity), 0.0);
  EXPECT_EQ(occtools::gating::ieee_math::exp(-800.0), 0.0);
  EXPECT_EQ(occtools::gating::ieee_math::exp(infinity), infinity);
  EXPECT_EQ(occtools::gating::ieee_math::exp(710.0), infinity);
  EXPECT_TRUE(std::isnan(occtools::gating::ieee_math::exp(std::nan(""))));
  EXPECT_LE(ulps(occtools::gating::ieee_math::exp(709.78), std::exp(709.78)), 2.0);
}

TEST(IeeeMath, LogWithinTwoUlp) {
  std::mt19937_64 engine(7);
  for (int i = 0; i < 200000; ++i) {
    // every positive finite double's bit pattern is below 0x7FF0000000000000
    const double x = occtools::gating::ieee_math::double_of(engine() % 0x7FF0000000000000u);
    if (x == 0.0) continue;
    EXPECT_LE(ulps(occtools::gating::ieee_math::log(x), std::log(x)), 2.0) << x;
  }
  sweep(0.5, 2.0, [](double x) {
    EXPECT_LE(ulps(occtools::gating::ieee_math::log(x), std::log(x)), 2.0) << x;
  });
}

TEST(IeeeMath, LogSpecialValues) {
  EXPECT_EQ(occtools::gating::ieee_math::log(1.0), 0.0);
  EXPECT_EQ(occtools::gating::ieee_math::log(0.0), -infinity);
  EXPECT_EQ(occtools::gating::ieee_math::log(-0.0), -infinity);
  EXPECT_EQ(occtools::gating::ieee_math::log(infinity), infinity);
  EXPECT_TRUE(std::isnan(occtools::gating::ieee_math::log(-1.0)));
  EXPECT_TRUE(std::isnan(occtools::gating::ieee_math::log(std::nan(""))));
  EXPECT_LE(ulps(occtools::gating::ieee_math::log(4.9406564584124654e-324),
                 std::log(4.9406564584124654e-324)),
            2.0);
}

TEST(IeeeMath, Log1pWithinThreeUlp) {
  sweep(-0.999, 10.0, [](double x) {
    EXPECT_LE(ulps(occtools::gating::ieee_math::log1p(x), std::log1p(x)), 3.0) << x;
  });
  for (const double x : {1e-300, -1e-300, 1e-17, -1e-12, 1e-12, -0.5, 1e300})
    EXPECT_LE(ulps(occtools::gating::ieee_math::log1p(x), std::log1p(x)), 3.0) << x;
  EXPECT_EQ(occtools::gating::ieee_math::log1p(-1.0), -infinity);
  EXPECT_TRUE(std::isnan(occtools::gating::ieee_math::log1p(-2.0)));
}

// ln k! - ((k + 1/2) ln(k + 1) - (k + 1) + ln sqrt(2 pi)), in long double from lgammal, for
// both the table and the series, up to the largest count.
TEST(IeeeMath, StirlingCorrection) {
  for (const std::int32_t k : {0, 1, 5, 9, 10, 15, 16, 17, 30, 1000, 1000000, 2147483647}) {
    const long double kl = k;
    const long double exact =
        std::lgammal(kl + 1) - ((kl + 0.5L) * std::log(kl + 1) - (kl + 1) +
                                0.5L * std::log(2 * 3.14159265358979323846264338327950288L));
    // lgammal's own error at large k is about 1e-19 of ln k!, which swamps the correction
    const long double tolerance = 1e-16L + 4e-19L * std::lgammal(kl + 1);
    EXPECT_NEAR(occtools::gating::ieee_math::stirling_correction(k), static_cast<double>(exact),
                static_cast<double>(tolerance))
        << k;
  }
}

TEST(IeeeMath, FinitenessByBits) {
  EXPECT_TRUE(occtools::gating::ieee_math::is_finite(0.0));
  EXPECT_TRUE(occtools::gating::ieee_math::is_finite(-1e308));
  EXPECT_FALSE(occtools::gating::ieee_math::is_finite(infinity));
  EXPECT_FALSE(occtools::gating::ieee_math::is_finite(-infinity));
  EXPECT_FALSE(occtools::gating::ieee_math::is_finite(std::nan("")));
  EXPECT_TRUE(occtools::gating::ieee_math::is_nan(std::nan("")));
  EXPECT_FALSE(occtools::gating::ieee_math::is_nan(infinity));
}

}  // namespace
