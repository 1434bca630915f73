// The project's own exp, log, log1p and Stirling correction against the host library's, in
// ulp, over their ranges and at their special values; expm1, exp_split and the exact sums and
// products against quadruple precision.
#include "gating/ieee_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "tests/gating/quad_reference.h"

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

// x spread over a range of magnitudes: 10^-320 to 10^2.5, uniform in the exponent, either sign.
template <typename Check>
void sweep_magnitudes(Check check) {
  std::mt19937_64 engine(29);
  std::uniform_real_distribution<double> exponent(-320.0, 2.5);
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::pow(10.0, exponent(engine));
    check(i % 2 == 0 ? magnitude : -magnitude);
  }
}

TEST(IeeeMath, Expm1WithinOneUlpOfQuadruplePrecision) {
  double worst = 0.0;
  const auto check = [&worst](double x) {
    const double distance = quad_reference::ulp_distance(occtools::gating::ieee_math::expm1(x),
                                                         quad_reference::expm1(x));
    worst = std::max(worst, distance);
    EXPECT_LE(distance, 1.0) << x;
  };
  sweep(-37.5, 37.5, check);
  sweep(-0.35, 0.35, check);  // no argument reduction
  sweep(-2.0, 2.0, check);    // 1 - e^-x of a gate at moderate steps, with cancellation
  sweep_magnitudes(check);
  sweep(-745.0, -37.5, check);  // -1 to a double
  sweep(37.5, 709.7, check);    // e^x to a double
  RecordProperty("worst_ulp", std::to_string(worst));
}

TEST(IeeeMath, Expm1SpecialValues) {
  using occtools::gating::ieee_math::expm1;
  EXPECT_EQ(expm1(0.0), 0.0);
  EXPECT_TRUE(std::signbit(expm1(-0.0)));
  EXPECT_EQ(expm1(5e-324), 5e-324);
  EXPECT_EQ(expm1(-5e-324), -5e-324);
  EXPECT_EQ(expm1(-infinity), -1.0);
  EXPECT_EQ(expm1(-40.0), -1.0);
  EXPECT_EQ(expm1(infinity), infinity);
  EXPECT_EQ(expm1(710.0), infinity);
  EXPECT_TRUE(std::isnan(expm1(std::nan(""))));
  // 1 - e^-x at x = 1e-9: e^-x rounded loses the digits that expm1 keeps
  EXPECT_LE(quad_reference::ulp_distance(-expm1(-1e-9), -quad_reference::expm1(-1e-9)), 1.0);
}

// 2^k (1 + high + low) within 2^-57 of e^x, relative, where exp's own rounding would give 2^-53.
TEST(IeeeMath, ExpSplitBeyondDoublePrecision) {
  double worst = 0.0;
  sweep(-746.0, 746.0, [&worst](double x) {
    const occtools::gating::ieee_math::ExpSplit split = occtools::gating::ieee_math::exp_split(x);
    const quad_reference::Quad value = quad_reference::ldexp(
        1 + static_cast<quad_reference::Quad>(split.high) + split.low, split.k);
    const double relative =
        static_cast<double>(quad_reference::abs(value / quad_reference::exp(x) - 1));
    worst = std::max(worst, relative);
    EXPECT_LE(relative, 0x1p-57) << x;
    EXPECT_LE(std::abs(split.low), std::abs(split.high) * 0x1p-52) << x;
  });
  RecordProperty("worst_relative_error_in_units_of_2^-60", std::to_string(worst * 0x1p60));
}

TEST(IeeeMath, TwoSumAndTwoProductAreExact) {
  std::mt19937_64 engine(5);
  std::uniform_real_distribution<double> exponent(-300.0, 300.0);
  for (int i = 0; i < 100000; ++i) {
    const double a = std::pow(2.0, exponent(engine)) * (i % 3 == 0 ? -1.0 : 1.0);
    const double b = std::pow(2.0, exponent(engine) / 2) * (i % 5 == 0 ? -1.0 : 1.0);
    const auto sum = occtools::gating::ieee_math::two_sum(a, b);
    const auto product = occtools::gating::ieee_math::two_product(a, b);
    using Quad = quad_reference::Quad;
    EXPECT_TRUE(static_cast<Quad>(sum.high) + sum.low == static_cast<Quad>(a) + b) << a << " " << b;
    EXPECT_TRUE(static_cast<Quad>(product.high) + product.low == static_cast<Quad>(a) * b)
        << a << " " << b;
    if (std::abs(a) >= std::abs(b)) {
      const auto fast = occtools::gating::ieee_math::fast_two_sum(a, b);
      EXPECT_TRUE(fast.high == sum.high && fast.low == sum.low) << a << " " << b;
    }
  }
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
