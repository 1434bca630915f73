// The Iw and Fw.d fields: right-justification, overflow fillers, and exact rounding.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "textio/detail/exact_decimal.h"
#include "textio/detail/fields.h"

namespace {

// The '?' filler makes a position that put_integer_field leaves unwritten show up in the
// comparison. The string has exactly the field's width, because the function writes through a bare
// pointer.
std::string integer_field(std::int32_t value, std::int32_t width) {
  std::string field(static_cast<std::size_t>(width), '?');
  textio::detail::put_integer_field(field.data(), value, width);
  return field;
}

// Filled with '?' for the same reason as in integer_field: each position must be written, blanks
// included.
std::string fixed_field(double value, std::int32_t width, std::int32_t fraction_digits) {
  std::string field(static_cast<std::size_t>(width), '?');
  textio::detail::put_fixed_field(field.data(), value, width, fraction_digits);
  return field;
}

// The expected field is the whole text, so its length equals the width.
struct IntegerCase {
  std::int32_t value;
  std::int32_t width;
  const char* field;
};

// The sign counts towards the width: -9999 just fits in five characters, while -10000 needs six
// and turns the whole field into asterisks. The smallest value takes 11 characters, so it fills
// I11 exactly and gets one blank in I12.
TEST(IntegerField, RightJustifiedWithOverflowFiller) {
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  // clang-format off
  const IntegerCase cases[] = {
      {0, 5, "    0"},         {7, 5, "    7"},         {-42, 5, "  -42"},
      {99999, 5, "99999"},     {100000, 5, "*****"},    {-9999, 5, "-9999"},
      {-10000, 5, "*****"},    {min, 5, "*****"},       {max, 5, "*****"},
      {min, 12, " -2147483648"}, {max, 12, "  2147483647"}, {min, 11, "-2147483648"},
      {0, 1, "0"},             {-1, 1, "*"},            {10, 1, "*"},
      {-5, 2, "-5"},           {-10, 2, "**"},          {1, 20, "                   1"},
  };
  // clang-format on
  for (const IntegerCase& c : cases)
    EXPECT_EQ(integer_field(c.value, c.width), c.field) << c.value << " in I" << c.width;
}

struct FixedCase {
  double value;
  std::int32_t width;
  std::int32_t fraction_digits;
  const char* field;
};

// F15.7 leaves 15 - 7 - 1 = 7 characters before the point. So 1234567 fits, but its negative needs
// an eighth for the sign and overflows. NaN is written without a sign whatever its sign bit, while
// negative infinity keeps its minus.
TEST(FixedField, F15_7Table) {
  const double infinity = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  const FixedCase cases[] = {
      {0.0, 15, 7, "      0.0000000"},
      {-0.0, 15, 7, "      0.0000000"},
      {1.5, 15, 7, "      1.5000000"},
      {-2.25, 15, 7, "     -2.2500000"},
      {100.0, 15, 7, "    100.0000000"},
      {0.00390625, 15, 7, "      0.0039063"},      // an exact half, raised away from zero
      {-0.00390625, 15, 7, "     -0.0039063"},
      {1.00000005, 15, 7, "      1.0000000"},      // the double lies just below the half
      {-0.00000004, 15, 7, "      0.0000000"},     // rounds to zero: no sign
      {-0.5, 15, 7, "     -0.5000000"},
      {1234567.0, 15, 7, "1234567.0000000"},
      {-1234567.0, 15, 7, "***************"},
      {-123456.0, 15, 7, "-123456.0000000"},
      {12345678.0, 15, 7, "***************"},
      {999999.99999999, 15, 7, "1000000.0000000"},  // a carry adds an integer digit
      {9999999.99999999, 15, 7, "***************"}, // ... and then no longer fits
      {1e300, 15, 7, "***************"},
      {5e-324, 15, 7, "      0.0000000"},
      {nan, 15, 7, "            NaN"},
      {-nan, 15, 7, "            NaN"},
      {infinity, 15, 7, "            Inf"},
      {-infinity, 15, 7, "           -Inf"},
  };
  // clang-format on
  for (const FixedCase& c : cases)
    EXPECT_EQ(fixed_field(c.value, c.width, c.fraction_digits), c.field) << c.value;
}

TEST(FixedField, OtherWidthsKeepTheSameRules) {
  // clang-format off
  const FixedCase cases[] = {
      {0.25, 4, 1, " 0.3"},         // exact half
      {0.35, 4, 1, " 0.3"},         // 0.34999999999999997...
      {0.5, 3, 0, " 1."},
      {2.5, 3, 0, " 3."},
      {-0.5, 4, 2, "-.50"},         // the 0 is left out so that the text fits
      {0.5, 3, 2, ".50"},
      {-0.5, 3, 2, "***"},
      {0.4, 2, 0, "0."},
      {-0.04, 5, 1, "  0.0"},
      {100000.0, 6, 1, "******"},
      {1.0, 2, 2, "**"},            // the fraction alone does not fit
      {std::ldexp(1.0, 60), 20, 2, "********************"},
      {std::ldexp(1.0, 60), 25, 2, "   1152921504606846976.00"},
      {0.1, 30, 20, "        0.10000000000000000555"},
      {-1.0 / 3.0, 12, 10, "-.3333333333"},
      {std::nan(""), 2, 1, "**"},
      {-std::numeric_limits<double>::infinity(), 3, 1, "***"},
  };
  // clang-format on
  for (const FixedCase& c : cases)
    EXPECT_EQ(fixed_field(c.value, c.width, c.fraction_digits), c.field)
        << c.value << " in F" << c.width << "." << c.fraction_digits;
}

// |value| * 10^scale rounded half up, from the C library's exact decimal expansion.
std::string expected_scaled_digits(double value, int scale) {
  // Every double's expansion ends within 1074 fraction digits.
  const int precision = 1100 + scale;
  // The 400 extra characters cover the integer part, at most 309 digits for a double, with the
  // point and the terminating null.
  std::string expansion(static_cast<std::size_t>(precision) + 400, '\0');
  // snprintf returns the length without the terminating null, so the resize cuts off that null and
  // the unused rest.
  expansion.resize(static_cast<std::size_t>(
      std::snprintf(expansion.data(), expansion.size(), "%.*f", precision, std::fabs(value))));
  const std::size_t point = expansion.find('.');
  // Leaving out the point and keeping `scale` fraction digits multiplies by 10^scale and
  // truncates: 1.25 at scale 1 gives "12".
  std::string digits = expansion.substr(0, point) + expansion.substr(point + 1, scale);
  // The first dropped digit decides alone, since the expansion is exact: '5' or more means that at
  // least half a unit was cut off. For 1.25 at scale 1 it is '5', so "12" becomes "13".
  const bool raise = expansion[point + 1 + scale] >= '5';
  // Carries from the last digit leftwards, turning nines into zeros until a digit can be raised.
  // If all were nines a new leading 1 is needed: "99" becomes "00" and then "100".
  for (std::size_t i = digits.size(); raise && i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      break;
    }
    digits[i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1');
  }
  // Leading zeros are dropped, so a result of zero is the empty string: 0.004 at scale 2 gives
  // "000" and then nothing. The function under test must likewise return a length of 0 there.
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// scaled_rounded_digits returns how many digits it wrote, and the resize cuts the buffer from its
// full capacity to that count.
std::string scaled_digits(double value, int scale) {
  std::string digits(textio::detail::scaled_digits_capacity(scale), '\0');
  digits.resize(textio::detail::scaled_rounded_digits(value, scale, digits.data()));
  return digits;
}

// Doubles of every magnitude (normal and subnormal) and scales on both sides of the
// 128-bit path, against an independent exact expansion.
TEST(ExactDecimal, MatchesTheExactExpansionOfEveryMagnitude) {
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937_64 random(20240601);
  const int scales[] = {0, 1, 7, 15, 19, 20, 40, 400};
  for (int i = 0; i < 1000; ++i) {
    // The mask clears the sign bit. Random bits spread the exponents over the whole range, and
    // patterns that are infinities or NaN are skipped next, before ilogb needs a finite value.
    const double value = std::bit_cast<double>(random() & 0x7fffffffffffffffu);
    if (!std::isfinite(value)) continue;
    // Random exponents seldom give everyday magnitudes, so the same significand is also moved to
    // an exponent from -40 to 39, chosen by i % 80.
    const double moderate = std::ldexp(value, -std::ilogb(value) + static_cast<int>(i % 80) - 40);
    for (const int scale : scales) {
      ASSERT_EQ(scaled_digits(value, scale), expected_scaled_digits(value, scale))
          << std::hexfloat << value << " scale " << scale;
      ASSERT_EQ(scaled_digits(moderate, scale), expected_scaled_digits(moderate, scale))
          << std::hexfloat << moderate << " scale " << scale;
    }
  }
}

// Exact halves tell rounding up from rounding to even: 2.5 at scale 0 must give "3", and 0.125 at
// scale 2 must give "13". The extremes and zero are run up to the largest scale allowed.
TEST(ExactDecimal, HalvesAndExtremes) {
  const double largest = std::numeric_limits<double>::max();
  const double smallest = std::numeric_limits<double>::denorm_min();
  for (const double value : {0.5, 1.5, 2.5, 0.125, 0.00390625, largest, smallest, 0.0})
    for (const int scale : {0, 2, 3, 7, 25, textio::detail::max_decimal_scale})
      EXPECT_EQ(scaled_digits(value, scale), expected_scaled_digits(value, scale))
          << value << " scale " << scale;
}

}  // namespace
