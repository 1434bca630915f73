// The ends of a run (normal end, stop) and the subscript check.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace textio {

// Stop: the floating-point warnings and the stop banner (unless NO_STOP_MESSAGE is defined),
// the end-of-run clean-up, then exit with `exit_status` (0 for an ordinary stop).
[[noreturn]] void stop_run(int exit_status = 0);
// Stop with a message: the warnings, then the message, whether NO_STOP_MESSAGE is set or not.
[[noreturn]] void stop_run(std::string_view message, int exit_status = 0);

// Normal end: the end-of-run clean-up, then exit with `exit_status`; nothing is written.
[[noreturn]] void end_run(int exit_status);

[[noreturn]] void subscript_out_of_range(std::int32_t subscript, std::int32_t lower,
                                         std::int32_t upper, std::int32_t dimension,
                                         std::string_view array_name,
                                         const std::source_location& where);

// Returns when lower <= subscript <= upper, or when the extent is empty (upper < lower) and
// subscript == lower; otherwise reports to standard error and ends the run with status 127.
inline void check_subscript(std::int32_t subscript, std::int32_t lower, std::int32_t upper,
                            std::int32_t dimension, std::string_view array_name,
                            const std::source_location& where = std::source_location::current()) {
  const bool inside = lower <= subscript && subscript <= upper;
  const bool empty_extent_at_lower = upper < lower && subscript == lower;
  if (!inside && !empty_extent_at_lower) [[unlikely]]
    subscript_out_of_range(subscript, lower, upper, dimension, array_name, where);
}

}  // namespace textio
