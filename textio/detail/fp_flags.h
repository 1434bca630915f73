// The floating-point exception flags raised so far in the process.
#pragma once

#include <array>
#include <string_view>

namespace textio::detail {

// One flag: its bit in the x87 status word and in the SSE status register (the same bit in
// both), and its name in the stop report.
struct FloatingPointFlag {
  unsigned bit;
  std::string_view name;
};

// The flags in the order of the stop report's warning lines.
inline constexpr std::array<FloatingPointFlag, 6> floating_point_flags{{
    {0x01, "ieee_invalid"},
    {0x02, "ieee_denorm"},
    {0x04, "ieee_divide_by_zero"},
    {0x08, "ieee_overflow"},
    {0x10, "ieee_underflow"},
    {0x20, "ieee_inexact"},
}};

// The raised flags, x87 and SSE together, as bits of floating_point_flags.
unsigned raised_floating_point_flags();

}  // namespace textio::detail
