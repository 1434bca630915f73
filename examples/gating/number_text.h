// Numbers read from the whole of a text, as the command line and the rates file give them.
#pragma once

#include <charconv>
#include <string_view>
#include <system_error>

namespace simulation {

// Reads `value` (an integer or a double) from all of `text`: false when the text is empty, has
// anything before or after the number, or names a value out of the type's range.
template <typename T>
bool read_number(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc{} && stop == end;
}

}  // namespace simulation
