// File connections: units connected to named files, closed, and inquired.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace textio {

inline constexpr std::int32_t stderr_unit = 0;
inline constexpr std::int32_t stdin_unit = 5;
inline constexpr std::int32_t stdout_unit = 6;

enum class OpenStatus { unknown, replace };
enum class OpenAccess { sequential, append };
enum class OpenAction { readwrite, write };

struct OpenOptions {
  OpenStatus status = OpenStatus::unknown;
  OpenAccess access = OpenAccess::sequential;
  OpenAction action = OpenAction::readwrite;
};

// Connects `unit` to the file `name` (leading and trailing blanks removed).
void open_unit(std::int32_t unit, std::string_view name, OpenOptions options = {},
               const std::source_location& where = std::source_location::current());

// Closes `unit`: a pending non-advancing line gets its line feed; a free unit is left alone.
void close_unit(std::int32_t unit,
                const std::source_location& where = std::source_location::current());

struct UnitInquiry {
  bool exists;
  bool connected;
};

UnitInquiry inquire_unit(std::int32_t unit,
                         const std::source_location& where = std::source_location::current());

}  // namespace textio
