// The formatted write statement: literals, the item's field, the literals after it, then the
// end of the record or the non-advancing mark.
#include <type_traits>

#include "textio/formats.h"
#include "textio/layer_errors.h"
#include "textio/statement.h"

namespace textio {

namespace {

using Descriptor = Format::Descriptor;
using Descriptors = std::vector<Descriptor>;

template <typename Value>
constexpr Descriptor::Kind descriptor_kind_for = std::is_same_v<Value, std::int32_t>
                                                     ? Descriptor::Kind::integer
                                                     : Descriptor::Kind::fixed;

// The first data descriptor, which converts the statement's one item.
template <typename Value>
Descriptors::const_iterator descriptor_for_item(const Descriptors& descriptors) {
  for (auto descriptor = descriptors.begin(); descriptor != descriptors.end(); ++descriptor) {
    if (!descriptor->is_data()) continue;
    if (descriptor->kind != descriptor_kind_for<Value>)
      throw detail::Failure{detail::error_no_descriptor_for_item};
    return descriptor;
  }
  throw detail::Failure{detail::error_no_descriptor_for_item};
}

void put_literals(detail::Connection& connection, Descriptors::const_iterator from,
                  Descriptors::const_iterator to) {
  for (; from != to && !from->is_data(); ++from) connection.put(from->literal);
}

void put_field(detail::Connection& connection, const Descriptor& descriptor, std::int32_t value) {
  detail::put_integer_field(connection.reserve(static_cast<std::size_t>(descriptor.width)), value,
                            descriptor.width);
  connection.advance(static_cast<std::size_t>(descriptor.width));
}

void put_field(detail::Connection& connection, const Descriptor& descriptor, double value) {
  detail::put_fixed_field(connection.reserve(static_cast<std::size_t>(descriptor.width)), value,
                          descriptor.width, descriptor.fraction_digits);
  connection.advance(static_cast<std::size_t>(descriptor.width));
}

template <typename Value>
void write_statement(std::int32_t unit, const Format& format, Value value, Advance advance,
                     const std::source_location& where) {
  detail::Connection& connection =
      detail::connection_for_statement(unit, detail::statement_name::formatted_write, where);
  try {
    const Descriptors& descriptors = format.descriptors();
    const auto item_descriptor = descriptor_for_item<Value>(descriptors);
    connection.begin_write_statement();
    put_literals(connection, descriptors.begin(), item_descriptor);
    put_field(connection, *item_descriptor, value);
    put_literals(connection, item_descriptor + 1, descriptors.end());
    if (advance == Advance::yes) connection.end_record();
    connection.set_nonadvancing_mark(advance == Advance::no);
    connection.end_statement();
  } catch (const detail::Failure& failure) {
    // A failed non-advancing write ends its statement silently; the run goes on.
    if (advance == Advance::no) return;
    detail::fail_on_connection(failure, detail::statement_name::formatted_write, connection,
                               where);
  }
}

}  // namespace

namespace detail {

void write_formatted_statement(std::int32_t unit, const Format& format, std::int32_t value,
                               Advance advance, const std::source_location& where) {
  write_statement(unit, format, value, advance, where);
}

}  // namespace detail

void write_formatted(std::int32_t unit, const Format& format, double value, Advance advance,
                     const std::source_location& where) {
  write_statement(unit, format, value, advance, where);
}

void write_formatted(std::int32_t unit, std::string_view format_text, std::int32_t value,
                     Advance advance, const std::source_location& where) {
  write_formatted(unit, parsed_format(format_text, where), value, advance, where);
}

void write_formatted(std::int32_t unit, std::string_view format_text, double value,
                     Advance advance, const std::source_location& where) {
  write_formatted(unit, parsed_format(format_text, where), value, advance, where);
}

}  // namespace textio
