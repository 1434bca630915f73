/*
 * Finds the connection that a statement works on and turns failures into the fatal report for its
 * unit. The lookup tries the direct array first and the full table second, so the caller needs no
 * null check on the reference it gets.
 */
#include "textio/detail/statement.h"

#include "textio/detail/errors.h"
#include "textio/detail/unit_table.h"

namespace textio::detail {

Connection& connection_for_statement(std::int32_t unit, std::string_view statement,
                                     const std::source_location& where) {
  Connection* connection = direct_connection(unit);
  if (connection != nullptr) return *connection;
  try {
    // A null above does not yet mean a free unit: connection_of first connects the standard units,
    // so a run's first statement on unit 6 can still find its connection here.
    connection = connection_of(unit);
  } catch (const Failure& failure) {
    fail_on_unit(failure.number, statement, unit, FileLine{}, where);
  }
  if (connection == nullptr) fail_on_unit(error_not_connected, statement, unit, FileLine{}, where);
  return *connection;
}

FileLine file_line_of(const Connection& connection) {
  return FileLine{FileLine::Kind::connection, connection.name(), connection.record_number()};
}

void fail_on_connection(const Failure& failure, std::string_view statement,
                        const Connection& connection, const std::source_location& where) {
  fail_on_unit(failure.number, statement, connection.unit(), file_line_of(connection), where);
}

}  // namespace textio::detail
