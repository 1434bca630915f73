// List-directed records: items converted by a fixed rule for their kind, laid out automatically.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "textio/connection.h"
#include "textio/unit_table.h"

namespace textio {

// One item of a list-directed write: a text at its full length, or a 32-bit integer.
class ListItem {
 public:
  ListItem(std::string_view text) : text_(text), is_text_(true) {}
  ListItem(const char* text) : text_(text), is_text_(true) {}
  ListItem(const std::string& text) : text_(text), is_text_(true) {}
  ListItem(std::int32_t value) : value_(value), is_text_(false) {}

  bool is_text() const { return is_text_; }
  std::string_view text() const { return text_; }
  std::int32_t value() const { return value_; }

 private:
  std::string_view text_;
  std::int32_t value_ = 0;
  bool is_text_;
};

// One list-directed write statement on `unit`; with no items, an empty record (one blank).
inline void write_list(std::int32_t unit, std::initializer_list<ListItem> items = {},
                       const std::source_location& where = std::source_location::current());

namespace detail {

// The end of a list-directed statement: a statement without items writes its one blank; the
// record ends.
inline void end_list_statement(Connection& connection, bool had_items) {
  if (!had_items) connection.put_blank();
  connection.end_record();
}

// The complete list-directed write statement.
void write_list_statement(std::int32_t unit, std::initializer_list<ListItem> items,
                          const std::source_location& where);

}  // namespace detail

// The empty record that ends each row of the matrix writer goes straight into a file's
// buffer; every other statement takes the complete path.
inline void write_list(std::int32_t unit, std::initializer_list<ListItem> items,
                       const std::source_location& where) {
  if (items.size() == 0) {
    detail::Connection* const connection = detail::direct_connection(unit);
    if (connection != nullptr && connection->has_fast_room(2)) [[likely]] {
      detail::end_list_statement(*connection, false);
      return;
    }
  }
  detail::write_list_statement(unit, items, where);
}

}  // namespace textio
