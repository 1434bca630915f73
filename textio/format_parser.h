// The parser of format texts: "(" edit descriptors separated by commas ")", where a
// descriptor is Iw, Fw.d (either letter case) or a literal in apostrophes. Blanks between
// the parts are ignored.
#pragma once

#include <optional>
#include <string_view>

#include "textio/formats.h"

namespace textio::detail {

// Largest field width that a descriptor may give.
inline constexpr std::int32_t max_field_width = 4096;

// The descriptors of `format_text`, or nothing when it is not a valid format text.
std::optional<Format> parse_format(std::string_view format_text);

}  // namespace textio::detail
