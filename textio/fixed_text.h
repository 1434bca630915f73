// Fixed-length texts: blank-padded on assignment, cut when too long; trimming by blanks only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textio {

// `value` assigned to a text of `length` characters: padded with blanks or cut.
std::string fixed_text(std::string_view value, std::size_t length);

// `value` assigned to the text held in destination[0, length), in place (no allocation).
void assign_fixed_text(std::string_view value, char* destination, std::size_t length);

// The text without its trailing blanks (only 0x20 counts as a blank).
std::string_view trim_trailing_blanks(std::string_view text);

// The text without its leading and trailing blanks.
std::string_view trim_blanks(std::string_view text);

}  // namespace textio
