#include "textio/fixed_text.h"

namespace textio {

std::string fixed_text(std::string_view value, std::size_t length) {
  std::string text(value.substr(0, length));
  text.resize(length, ' ');
  return text;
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
