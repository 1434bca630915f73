// The fields of formatted and list-directed writes: Iw and Fw.d, right-justified, with the
// overflow filler when the value does not fit.
#pragma once

#include <cstdint>
#include <cstring>

namespace textio::detail {

inline void put_overflow_filler(char* field, std::int32_t width) {
  std::memset(field, '*', static_cast<std::size_t>(width));
}

// The Iw field of `value` in field[0, width): a minus sign for a negative value, the digits
// without leading zeros, blanks on the left.
inline void put_integer_field(char* field, std::int32_t value, std::int32_t width) {
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char* position = field + width;
  do {
    if (position == field) return put_overflow_filler(field, width);
    *--position = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    if (position == field) return put_overflow_filler(field, width);
    *--position = '-';
  }
  while (position != field) *--position = ' ';
}

// The Fw.d field of `value` in field[0, width), rounded from the exact binary value with
// halves away from zero; NaN and Inf for the values that are no numbers.
void put_fixed_field(char* field, double value, std::int32_t width, std::int32_t fraction_digits);

}  // namespace textio::detail
