/*
 * Fits text to a fixed length, cutting it or padding it with blanks, and trims blanks off again as
 * views into the caller's text, without copying.
 */
#include "textio/fixed_text.h"

#include <algorithm>

namespace textio {

std::string fixed_text(std::string_view value, std::size_t length) {
  std::string text(length, ' ');
  assign_fixed_text(value, text.data(), length);
  return text;
}

void assign_fixed_text(std::string_view value, char* destination, std::size_t length) {
  // Copies at most length characters, so a longer value is cut and the fill that follows has
  // nothing to do.
  const std::size_t kept = value.copy(destination, length);
  std::fill(destination + kept, destination + length, ' ');
}

std::string_view trim_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? text.substr(0, 0)
                                         : trim_trailing_blanks(text.substr(first));
}

}  // namespace textio
