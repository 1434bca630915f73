// Formatted writes and the internal read, driven by format texts such as "(I5)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "textio/connection.h"
#include "textio/fields.h"
#include "textio/unit_table.h"

namespace textio {

enum class Advance { yes, no };

// A format text parsed into edit descriptors (Iw, Fw.d, apostrophe literals).
class Format {
 public:
  struct Descriptor {
    enum class Kind { integer, fixed, literal };
    Kind kind;
    std::int32_t width = 0;            // Iw and Fw.d
    std::int32_t fraction_digits = 0;  // Fw.d
    std::string literal;               // the text between the apostrophes, '' taken as '

    bool is_data() const { return kind != Kind::literal; }
  };

  explicit Format(std::vector<Descriptor> descriptors);

  const std::vector<Descriptor>& descriptors() const { return descriptors_; }
  // The field width when the format is one Iw descriptor and nothing else; 0 otherwise.
  std::int32_t single_integer_width() const { return single_integer_width_; }

  // Values whose fields a format of one narrow Iw descriptor keeps ready.
  static constexpr std::uint32_t small_integer_count = 1024;
  // For a format of one Iw descriptor with w <= 8: the fields of 0 to small_integer_count - 1,
  // each in the low w bytes of a word, so that one word-sized move writes a field. Null for
  // every other format.
  const std::uint64_t* small_integer_fields() const { return small_integer_fields_.get(); }

 private:
  std::vector<Descriptor> descriptors_;
  std::int32_t single_integer_width_;
  std::unique_ptr<std::uint64_t[]> small_integer_fields_;
};

// The parsed form of `format_text`; each distinct text is parsed once and kept for the run.
const Format& parsed_format(std::string_view format_text,
                            const std::source_location& where = std::source_location::current());

// One formatted write statement with one item. Advance::no leaves the record open and sets
// the unit's non-advancing mark; Advance::yes ends the record and clears the mark.
inline void write_formatted(std::int32_t unit, const Format& format, std::int32_t value,
                            Advance advance = Advance::yes,
                            const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, const Format& format, double value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, std::string_view format_text, std::int32_t value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());
void write_formatted(std::int32_t unit, std::string_view format_text, double value,
                     Advance advance = Advance::yes,
                     const std::source_location& where = std::source_location::current());

// A row of `count` formatted write statements with one item each and Advance::no: the items
// values[0], values[stride], ..., values[(count - 1) * stride]. The effect is exactly that of
// `count` calls of write_formatted(unit, format, item, Advance::no, where): the same bytes, the
// same non-advancing mark, record counter and first-write truncation, and the same failures
// (a free unit ends the run; a failed statement of the row is dropped, the next one goes on).
// A file's fields go straight into its buffer, as many as the room left holds at a time. A
// count of 0 or less writes nothing and changes nothing.
inline void write_formatted_row(
    std::int32_t unit, const Format& format, const std::int32_t* values, std::ptrdiff_t stride,
    std::int32_t count, const std::source_location& where = std::source_location::current());
void write_formatted_row(std::int32_t unit, const Format& format, const double* values,
                         std::ptrdiff_t stride, std::int32_t count,
                         const std::source_location& where = std::source_location::current());

// The internal read of one integer from `record` with a format text holding one Iw
// descriptor; a conversion error ends the run with a fatal report.
std::int32_t read_internal_int(std::string_view record, std::string_view format_text,
                               const std::source_location& where = std::source_location::current());

namespace detail {
// The complete formatted write statement of an integer item.
void write_formatted_statement(std::int32_t unit, const Format& format, std::int32_t value,
                               Advance advance, const std::source_location& where);

// The field of `value` at `field` for a format of one narrow Iw descriptor, given its
// small_integer_fields() and single_integer_width(): a small value as one word-sized move from
// the table, which may store up to 8 bytes; any other value converted digit by digit. The
// table and width come as values, so that a caller's loop keeps them in registers.
inline void put_single_integer_field(char* field, const std::uint64_t* small_fields,
                                     std::int32_t width, std::int32_t value) {
  if (static_cast<std::uint32_t>(value) < Format::small_integer_count)
    std::memcpy(field, &small_fields[value], sizeof(std::uint64_t));
  else
    put_integer_field(field, value, width);
}

// The fields of `count` items values[0], values[stride], ... from `field` on, for a format of
// one narrow Iw descriptor; returns the end of the last field. The caller has made room for
// them. Table, width and items stay in locals: the stores into the buffer cannot change them.
inline char* put_single_integer_fields(char* field, const std::uint64_t* small_fields,
                                       std::int32_t width, const std::int32_t* values,
                                       std::ptrdiff_t stride, std::int32_t count) {
  for (; count > 0; --count, values += stride, field += width)
    put_single_integer_field(field, small_fields, width, *values);
  return field;
}

// The complete row of formatted write statements of integer items.
void write_formatted_row_statements(std::int32_t unit, const Format& format,
                                    const std::int32_t* values, std::ptrdiff_t stride,
                                    std::int32_t count, const std::source_location& where);
}  // namespace detail

// A row of non-advancing fields of one narrow Iw descriptor to a file (the matrix writer's
// state table) goes straight into the connection's buffer: no call, no search, the field of a
// small value as one move from the format's table. Everything else, including the first write
// on a connection and a full buffer, takes the complete statement.
inline void write_formatted(std::int32_t unit, const Format& format, std::int32_t value,
                            Advance advance, const std::source_location& where) {
  if (advance == Advance::no && format.small_integer_fields() != nullptr) {
    detail::Connection* const connection = detail::direct_connection(unit);
    const std::int32_t width = format.single_integer_width();
    if (connection != nullptr && connection->has_fast_room(width)) [[likely]] {
      // The word may reach past the field: the buffer keeps room behind its limit.
      detail::put_single_integer_field(connection->cursor(), format.small_integer_fields(), width,
                                       value);
      connection->advance(static_cast<std::size_t>(width));
      connection->set_nonadvancing_mark(true);
      return;
    }
  }
  detail::write_formatted_statement(unit, format, value, advance, where);
}

// A row of one narrow Iw descriptor that fits in a file's buffer (a line of the matrix
// writer's state table) goes straight in, as the single field above does; everything else
// takes the complete row, which fills the buffer and makes room as the statements would.
inline void write_formatted_row(std::int32_t unit, const Format& format,
                                const std::int32_t* values, std::ptrdiff_t stride,
                                std::int32_t count, const std::source_location& where) {
  if (count > 0 && format.small_integer_fields() != nullptr) {
    detail::Connection* const connection = detail::direct_connection(unit);
    const std::int32_t width = format.single_integer_width();
    const std::size_t row_bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(width);
    if (connection != nullptr && connection->fast_room() >= row_bytes) [[likely]] {
      detail::put_single_integer_fields(connection->cursor(), format.small_integer_fields(), width,
                                        values, stride, count);
      connection->advance(row_bytes);
      connection->set_nonadvancing_mark(true);
      return;
    }
  }
  detail::write_formatted_row_statements(unit, format, values, stride, count, where);
}

}  // namespace textio
