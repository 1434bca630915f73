// The internal read of one integer with an Iw descriptor.
#include <optional>

#include "textio/detail/errors.h"
#include "textio/detail/reports.h"
#include "textio/format.h"
#include "textio/internal_read.h"

namespace textio {

namespace {

// The value of an Iw field: leading blanks, one optional sign, then digits with blanks
// ignored anywhere; a comma ends the field; no digit at all reads as 0. Nothing for any other
// character or a value outside the 32-bit range.
std::optional<std::int32_t> integer_field_value(std::string_view field) {
  if (const std::size_t comma = field.find(','); comma != std::string_view::npos)
    field = field.substr(0, comma);
  std::size_t position = field.find_first_not_of(' ');
  if (position == std::string_view::npos) return 0;
  const bool negative = field[position] == '-';
  if (field[position] == '-' || field[position] == '+') ++position;
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  for (; position < field.size(); ++position) {
    const char character = field[position];
    if (character == ' ') continue;
    if (character < '0' || character > '9') return std::nullopt;
    magnitude = magnitude * 10 + (character - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

std::int32_t read_internal_int(std::string_view record, std::string_view format_text,
                               const std::source_location& where) {
  const Format& format = parsed_format(format_text, where);
  const std::int32_t width = format.single_integer_width();
  if (width == 0)
    detail::fail_on_internal_file(detail::error_no_descriptor_for_item,
                                  detail::statement_name::formatted_read, where);
  const std::optional<std::int32_t> value =
      integer_field_value(record.substr(0, static_cast<std::size_t>(width)));
  if (!value)
    detail::fail_on_internal_file(detail::error_data_conversion,
                                  detail::statement_name::formatted_read, where);
  return *value;
}

}  // namespace textio
