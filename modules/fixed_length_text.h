// Text variables of a declared length: blank-padded on assignment, cut when too long.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "textio/fixed_text.h"

namespace occ {

template <std::size_t length>
class FixedLengthText {
 public:
  constexpr FixedLengthText() { characters_.fill(' '); }
  explicit FixedLengthText(std::string_view value) { assign(value); }

  FixedLengthText& operator=(std::string_view value) {
    assign(value);
    return *this;
  }

  // All `length` characters, trailing blanks included.
  std::string_view text() const { return {characters_.data(), length}; }
  // The text without its trailing blanks.
  std::string_view trimmed() const { return textio::trim_trailing_blanks(text()); }

 private:
  void assign(std::string_view value) {
    // In place: the module texts are assigned before the main program runs, where an
    // allocation that fails could only end the process without a report.
    textio::assign_fixed_text(value, characters_.data(), length);
  }

  std::array<char, length> characters_;
};

}  // namespace occ
