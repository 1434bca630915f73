// Exact decimal rounding of doubles, for the fixed-point field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio::detail {

// Largest scale that scaled_rounded_digits() accepts.
inline constexpr std::int32_t max_decimal_scale = 4096;

// Room that scaled_rounded_digits() needs for `scale`: the 309 integer digits of the largest
// double, the scaled fraction digits, and one digit of carry.
constexpr std::size_t scaled_digits_capacity(std::int32_t scale) {
  return 310 + static_cast<std::size_t>(scale);
}

// The decimal digits of |value| * 10^scale rounded to an integer, a half raised away from
// zero, computed from the exact binary value of the finite double `value` (not from a
// shortest decimal form). No leading zeros; no digit at all when the result is zero.
// Returns the number of digits written to `digits`.
std::size_t scaled_rounded_digits(double value, std::int32_t scale, char* digits);

}  // namespace textio::detail
