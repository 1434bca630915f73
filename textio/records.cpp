// The list-directed write statement and its layout rules.
#include "textio/records.h"

#include "textio/detail/fields.h"
#include "textio/detail/statement.h"
#include "textio/detail/unit_table.h"

namespace textio {

namespace {

// Width of the field of an integer item.
constexpr std::int32_t integer_item_width = 12;
// A record is ended before a piece that would make it reach this many characters.
constexpr std::size_t record_length_limit = 80;

// The layout state of one list-directed statement: the characters written to the current
// record, and whether the last item placed was a text.
class ListStatement {
 public:
  explicit ListStatement(detail::Connection& connection) : connection_(connection) {}

  void place_item(const ListItem& item) {
    const bool joined = item.is_text() && last_item_was_text_;
    if (count_ != 0 && !joined) place_piece(" ");
    if (item.is_text()) {
      place_piece(item.text());
    } else {
      char field[integer_item_width];
      detail::put_integer_field(field, item.value(), integer_item_width);
      place_piece(std::string_view(field, integer_item_width));
    }
    last_item_was_text_ = item.is_text();
  }

 private:
  // A piece starts every record with the leading blank; a piece that would make the record
  // reach the limit goes to a new record, except the record's first piece.
  void place_piece(std::string_view piece) {
    std::size_t new_count = count_ + piece.size();
    if (count_ == 0) {
      connection_.put_blank();
      new_count = piece.size() + 1;
    } else if (new_count >= record_length_limit) {
      connection_.end_record();
      connection_.put_blank();
      new_count = piece.size() + 1;
    }
    connection_.put(piece);
    count_ = new_count;
  }

  detail::Connection& connection_;
  std::size_t count_ = 0;
  bool last_item_was_text_ = false;
};

// The end of a list-directed statement: a statement without items writes its one blank; the
// record ends.
void end_list_statement(detail::Connection& connection, bool had_items) {
  if (!had_items) connection.put_blank();
  connection.end_record();
}

void write_list_statement(std::int32_t unit, std::initializer_list<ListItem> items,
                          const std::source_location& where) {
  detail::Connection& connection =
      detail::connection_for_statement(unit, detail::statement_name::list_directed_write, where);
  try {
    connection.begin_write_statement();
    ListStatement statement(connection);
    for (const ListItem& item : items) statement.place_item(item);
    end_list_statement(connection, items.size() != 0);
    connection.end_statement();
  } catch (const detail::Failure& failure) {
    detail::fail_on_connection(failure, detail::statement_name::list_directed_write, connection,
                               where);
  }
}

}  // namespace

// The empty record that ends a line of non-advancing fields goes straight into a file's
// buffer; every other statement, and every statement on a C stream (which reports its
// failure when it hands the record over), takes the complete path.
void write_list(std::int32_t unit, std::initializer_list<ListItem> items,
                const std::source_location& where) {
  if (items.size() == 0) {
    detail::Connection* const connection = detail::direct_connection(unit);
    if (connection != nullptr && connection->has_fast_room(2) &&
        !connection->hands_over_statements()) [[likely]] {
      end_list_statement(*connection, false);
      return;
    }
  }
  write_list_statement(unit, items, where);
}

}  // namespace textio
