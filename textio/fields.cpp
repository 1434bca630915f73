#include "textio/detail/fields.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "textio/detail/exact_decimal.h"

namespace textio::detail {

namespace {

void put_right_justified(char* field, std::int32_t width, std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  if (length > width) return put_overflow_filler(field, width);
  std::fill(field, field + (width - length), ' ');
  std::copy(text.begin(), text.end(), field + (width - length));
}

}  // namespace

void put_fixed_field(char* field, double value, std::int32_t width, std::int32_t fraction_digits) {
  if (std::isnan(value)) return put_right_justified(field, width, "NaN");
  if (std::isinf(value)) return put_right_justified(field, width, value < 0 ? "-Inf" : "Inf");
  // The point and the fraction alone need d + 1 characters.
  if (fraction_digits >= width) return put_overflow_filler(field, width);

  char digits[scaled_digits_capacity(max_decimal_scale)];
  const auto digit_count =
      static_cast<std::int32_t>(scaled_rounded_digits(value, fraction_digits, digits));
  // Negative zero, and negative values that round to zero, get no sign.
  const bool negative = std::signbit(value) && digit_count > 0;
  const std::int32_t integer_digits = std::max(digit_count - fraction_digits, 0);
  if (integer_digits > width - fraction_digits - 1) return put_overflow_filler(field, width);

  // The text: the sign, the integer digits or a single 0, the point, the fraction digits.
  bool leading_zero = integer_digits == 0;
  std::int32_t length = (negative ? 1 : 0) + std::max(integer_digits, 1) + 1 + fraction_digits;
  if (length > width && leading_zero) {
    leading_zero = false;  // the 0 before the point is left out when the text then fits
    --length;
  }
  if (length > width) return put_overflow_filler(field, width);

  char* position = std::fill_n(field, width - length, ' ');
  if (negative) *position++ = '-';
  if (leading_zero) *position++ = '0';
  position = std::copy_n(digits, integer_digits, position);
  *position++ = '.';
  const std::int32_t leading_fraction_zeros = fraction_digits - (digit_count - integer_digits);
  position = std::fill_n(position, leading_fraction_zeros, '0');
  std::copy(digits + integer_digits, digits + digit_count, position);
}

}  // namespace textio::detail
