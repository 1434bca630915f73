// The formatted write statement: literals, the item's field, the literals after it, then the
// end of the record or the non-advancing mark. Rows of non-advancing statements compose the
// same statement text straight into a file's buffer while it has room.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "textio/detail/errors.h"
#include "textio/detail/narrow_integer_fields.h"
#include "textio/detail/statement.h"
#include "textio/detail/unit_table.h"
#include "textio/formatted_write.h"
#include "textio/records.h"

namespace textio {

namespace {

using Descriptor = Format::Descriptor;
using Descriptors = std::vector<Descriptor>;

template <typename Value>
constexpr Descriptor::Kind descriptor_kind_for =
    std::is_same_v<Value, std::int32_t> ? Descriptor::Kind::integer : Descriptor::Kind::fixed;

// The first data descriptor, which converts the statement's one item; the end when the first
// data descriptor is of another kind or there is none.
template <typename Value>
Descriptors::const_iterator item_descriptor(const Descriptors& descriptors) {
  const auto first_data = std::find_if(descriptors.begin(), descriptors.end(),
                                       [](const Descriptor& d) { return d.is_data(); });
  if (first_data != descriptors.end() && first_data->kind != descriptor_kind_for<Value>)
    return descriptors.end();
  return first_data;
}

template <typename Value>
Descriptors::const_iterator descriptor_for_item(const Descriptors& descriptors) {
  const auto descriptor = item_descriptor<Value>(descriptors);
  if (descriptor == descriptors.end()) throw detail::Failure{detail::error_no_descriptor_for_item};
  return descriptor;
}

// The room of a connection's buffer at a cursor of its own, for statement text known to fit:
// the same operations as the connection's, without any check for room.
class RoomCursor {
 public:
  explicit RoomCursor(char* cursor) : cursor_(cursor) {}

  char* reserve(std::size_t) const { return cursor_; }
  void advance(std::size_t bytes) { cursor_ += bytes; }
  void put(std::string_view bytes) {
    std::memcpy(cursor_, bytes.data(), bytes.size());
    cursor_ += bytes.size();
  }
  char* cursor() const { return cursor_; }

 private:
  char* cursor_;
};

// `Out` is a Connection, which makes room as it goes, or a RoomCursor.
template <typename Out>
void put_literals(Out& out, Descriptors::const_iterator from, Descriptors::const_iterator to) {
  for (; from != to && !from->is_data(); ++from) out.put(from->literal);
}

template <typename Out>
void put_field(Out& out, const Descriptor& descriptor, std::int32_t value) {
  detail::put_integer_field(out.reserve(static_cast<std::size_t>(descriptor.width)), value,
                            descriptor.width);
  out.advance(static_cast<std::size_t>(descriptor.width));
}

template <typename Out>
void put_field(Out& out, const Descriptor& descriptor, double value) {
  detail::put_fixed_field(out.reserve(static_cast<std::size_t>(descriptor.width)), value,
                          descriptor.width, descriptor.fraction_digits);
  out.advance(static_cast<std::size_t>(descriptor.width));
}

// The text of one statement without its record end: the literals before the item, its field,
// and the literals after it up to the next data descriptor.
template <typename Out, typename Value>
void put_statement_text(Out& out, const Descriptors& descriptors, Descriptors::const_iterator item,
                        Value value) {
  put_literals(out, descriptors.begin(), item);
  put_field(out, *item, value);
  put_literals(out, item + 1, descriptors.end());
}

// The number of bytes of put_statement_text.
std::size_t statement_text_length(const Descriptors& descriptors,
                                  Descriptors::const_iterator item) {
  std::size_t length = static_cast<std::size_t>(item->width);
  const auto add_literals = [&](Descriptors::const_iterator from, Descriptors::const_iterator to) {
    for (; from != to && !from->is_data(); ++from) length += from->literal.size();
  };
  add_literals(descriptors.begin(), item);
  add_literals(item + 1, descriptors.end());
  return length;
}

template <typename Value>
void write_statement(std::int32_t unit, const Format& format, Value value, Advance advance,
                     const std::source_location& where) {
  detail::Connection& connection =
      detail::connection_for_statement(unit, detail::statement_name::formatted_write, where);
  try {
    const Descriptors& descriptors = format.descriptors();
    const auto item = descriptor_for_item<Value>(descriptors);
    connection.begin_write_statement();
    put_statement_text(connection, descriptors, item, value);
    if (advance == Advance::yes) connection.end_record();
    connection.set_nonadvancing_mark(advance == Advance::no);
    connection.end_statement();
  } catch (const detail::Failure& failure) {
    // A failed non-advancing write ends its statement silently; the run goes on.
    if (advance == Advance::no) return;
    detail::fail_on_connection(failure, detail::statement_name::formatted_write, connection, where);
  }
}

// The items of a row and the statement that each of them is written by.
template <typename Value>
struct RowStatements {
  const Format& format;
  Descriptors::const_iterator item;
  std::size_t text_length;
  const Value* values;
  std::ptrdiff_t stride;

  Value value(std::int32_t k) const { return values[k * stride]; }
};

template <typename Value>
RoomCursor put_statement_texts(RoomCursor out, const RowStatements<Value>& row, std::int32_t k,
                               std::int32_t count) {
  if constexpr (std::is_same_v<Value, std::int32_t>) {
    if (const detail::NarrowIntegerFields* narrow = row.format.narrow_integer_fields())
      return RoomCursor(
          narrow->put_row(out.cursor(), &row.values[k * row.stride], row.stride, count));
  }
  const Descriptors& descriptors = row.format.descriptors();
  for (const std::int32_t end = k + count; k != end; ++k)
    put_statement_text(out, descriptors, row.item, row.value(k));
  return out;
}

// Statements k, k + 1, ... before `end`, as many as the fast room of `connection` holds,
// composed at a cursor of their own; returns the index of the first one not written.
template <typename Value>
std::int32_t put_statements_in_room(detail::Connection& connection, const RowStatements<Value>& row,
                                    std::int32_t k, std::int32_t end) {
  const std::size_t fitting = connection.fast_room() / row.text_length;
  const auto count =
      static_cast<std::int32_t>(std::min(fitting, static_cast<std::size_t>(end - k)));
  if (count == 0) return k;
  const RoomCursor out = put_statement_texts(RoomCursor(connection.cursor()), row, k, count);
  connection.advance(static_cast<std::size_t>(out.cursor() - connection.cursor()));
  connection.set_nonadvancing_mark(true);
  return k + count;
}

// The end of a row of non-advancing statements composed in the connection's buffer: a C
// stream receives the row now, as it would have received each statement at its end. A
// failure there ends the row's last statement, silently as every failed non-advancing
// statement ends; the connection has failed, and its next reporting statement says so.
void end_row_in_buffer(detail::Connection& connection) {
  if (!connection.hands_over_statements()) return;
  try {
    connection.end_statement();
  } catch (const detail::Failure&) {
  }
}

template <typename Value>
void write_row(std::int32_t unit, const Format& format, const Value* values, std::ptrdiff_t stride,
               std::int32_t count, const std::source_location& where) {
  if (count <= 0) return;
  detail::Connection& connection =
      detail::connection_for_statement(unit, detail::statement_name::formatted_write, where);
  const Descriptors& descriptors = format.descriptors();
  const auto item = item_descriptor<Value>(descriptors);
  // Every statement of the row would fail on its item, silently.
  if (item == descriptors.end()) return;
  const RowStatements<Value> row{format, item, statement_text_length(descriptors, item), values,
                                 stride};
  for (std::int32_t k = put_statements_in_room(connection, row, 0, count); k != count;
       k = put_statements_in_room(connection, row, k, count)) {
    // The buffer is full, the connection takes no fields straight into its buffer (standard
    // streams, a first write still to be noted, no write access), or the statement is longer
    // than the room: the complete statement, which makes room or fails as it would alone.
    write_statement(unit, format, row.value(k), Advance::no, where);
    // Once the platform has refused a write, every later statement of the row would fail
    // silently as well, and write nothing.
    if (connection.failed()) return;
    ++k;
  }
  end_row_in_buffer(connection);
}

// The connection of `unit` when a row of `count` fields of a narrow Iw format, and
// `after_row` bytes more, fit in its fast room; null when they must take the statements.
detail::Connection* room_for_narrow_row(std::int32_t unit, const Format& format, std::int32_t count,
                                        std::size_t after_row) {
  const detail::NarrowIntegerFields* const narrow = format.narrow_integer_fields();
  if (narrow == nullptr || count <= 0) return nullptr;
  detail::Connection* const connection = detail::direct_connection(unit);
  const std::size_t row_bytes =
      static_cast<std::size_t>(count) * static_cast<std::size_t>(narrow->width());
  if (connection == nullptr || connection->fast_room() < row_bytes + after_row) return nullptr;
  return connection;
}

// The row's fields at the connection's cursor, which has room for them; the row's statements
// leave the non-advancing mark set.
void put_narrow_row(detail::Connection& connection, const Format& format,
                    const std::int32_t* values, std::ptrdiff_t stride, std::int32_t count) {
  const detail::NarrowIntegerFields& narrow = *format.narrow_integer_fields();
  connection.advance(static_cast<std::size_t>(
      narrow.put_row(connection.cursor(), values, stride, count) - connection.cursor()));
  connection.set_nonadvancing_mark(true);
}

// A row of one narrow Iw descriptor that fits in a connection's fast room (a line of a table
// of counts) goes straight in; everything else takes the complete row.
bool put_narrow_row_in_room(std::int32_t unit, const Format& format, const std::int32_t* values,
                            std::ptrdiff_t stride, std::int32_t count) {
  detail::Connection* const connection = room_for_narrow_row(unit, format, count, 0);
  if (connection == nullptr) return false;
  put_narrow_row(*connection, format, values, stride, count);
  end_row_in_buffer(*connection);
  return true;
}

// A line of narrow Iw fields and the empty list-directed record that ends it, when both fit
// in a file's fast room; false, with nothing written, otherwise (a C stream, which hands each
// record over, takes the statements).
bool put_narrow_line_in_room(std::int32_t unit, const Format& format, const std::int32_t* values,
                             std::ptrdiff_t stride, std::int32_t count) {
  detail::Connection* const connection = room_for_narrow_row(unit, format, count, 2);
  if (connection == nullptr || connection->hands_over_statements()) return false;
  put_narrow_row(*connection, format, values, stride, count);
  connection->put_blank();
  connection->end_record();
  return true;
}

template <typename Value>
void write_lines(std::int32_t unit, const Format& format, const Value* values,
                 std::ptrdiff_t stride, std::int32_t count, std::ptrdiff_t line_stride,
                 std::int32_t lines, const std::source_location& where) {
  for (std::int32_t line = 0; line < lines; ++line) {
    const Value* const row = values + line * line_stride;
    if constexpr (std::is_same_v<Value, std::int32_t>) {
      if (put_narrow_line_in_room(unit, format, row, stride, count)) [[likely]]
        continue;
    }
    write_formatted_row(unit, format, row, stride, count, where);
    write_list(unit, {}, where);
  }
}

}  // namespace

void write_formatted(std::int32_t unit, const Format& format, std::int32_t value, Advance advance,
                     const std::source_location& where) {
  write_statement(unit, format, value, advance, where);
}

void write_formatted(std::int32_t unit, const Format& format, double value, Advance advance,
                     const std::source_location& where) {
  write_statement(unit, format, value, advance, where);
}

void write_formatted(std::int32_t unit, std::string_view format_text, std::int32_t value,
                     Advance advance, const std::source_location& where) {
  write_statement(unit, parsed_format(format_text, where), value, advance, where);
}

void write_formatted(std::int32_t unit, std::string_view format_text, double value, Advance advance,
                     const std::source_location& where) {
  write_statement(unit, parsed_format(format_text, where), value, advance, where);
}

void write_formatted_row(std::int32_t unit, const Format& format, const std::int32_t* values,
                         std::ptrdiff_t stride, std::int32_t count,
                         const std::source_location& where) {
  if (put_narrow_row_in_room(unit, format, values, stride, count)) [[likely]]
    return;
  write_row(unit, format, values, stride, count, where);
}

void write_formatted_row(std::int32_t unit, const Format& format, const double* values,
                         std::ptrdiff_t stride, std::int32_t count,
                         const std::source_location& where) {
  write_row(unit, format, values, stride, count, where);
}

void write_formatted_lines(std::int32_t unit, const Format& format, const std::int32_t* values,
                           std::ptrdiff_t stride, std::int32_t count, std::ptrdiff_t line_stride,
                           std::int32_t lines, const std::source_location& where) {
  write_lines(unit, format, values, stride, count, line_stride, lines, where);
}

void write_formatted_lines(std::int32_t unit, const Format& format, const double* values,
                           std::ptrdiff_t stride, std::int32_t count, std::ptrdiff_t line_stride,
                           std::int32_t lines, const std::source_location& where) {
  write_lines(unit, format, values, stride, count, line_stride, lines, where);
}

}  // namespace textio
