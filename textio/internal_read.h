// The internal read: one integer read from a text with a format of one Iw descriptor.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace textio {

// The integer in the first w characters of `record` (all of it when shorter), read with the Iw
// descriptor of `format_text`: leading blanks are skipped, one sign may follow, blanks among
// the digits are ignored, a comma ends the field, and a field without digits reads as 0. Any
// other character, or a value outside the 32-bit range, ends the run with the fatal report of
// conversion error 231; a format that is not one Iw descriptor ends it with error 251.
std::int32_t read_internal_int(std::string_view record, std::string_view format_text,
                               const std::source_location& where = std::source_location::current());

}  // namespace textio
