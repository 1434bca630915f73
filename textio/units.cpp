// File connections: open, close, inquiry, and the closing of all connections at the end.
#include "textio/units.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "textio/detail/clean_up.h"
#include "textio/detail/errors.h"
#include "textio/detail/file_connection.h"
#include "textio/detail/statement.h"
#include "textio/detail/unit_table.h"
#include "textio/fixed_text.h"

namespace textio {

namespace {

// On return the connection has been destroyed, because the pointer that detach hands back is
// dropped; the caller's reference must not be used again.
void close_connection(detail::Connection& connection, const std::source_location& where) {
  try {
    // The pending line is ended while the connection can still take output, so its line feed is
    // part of what close completes.
    if (connection.nonadvancing_mark()) connection.end_record();
    connection.close();
  } catch (const detail::Failure& failure) {
    detail::fail_on_connection(failure, detail::statement_name::close, connection, where);
  }
  detail::detach(connection.unit());
}

void close_connections_at_exit() { detail::close_connections_at_end(); }

// Files still connected when the process exits without an end of run (a host program that
// returns from its main) are closed as at the end of a run, so that nothing buffered is lost.
void close_connections_at_exit_once() {
  // The static limits this to one registration, however many files are opened.
  [[maybe_unused]] static const bool registered = std::atexit(close_connections_at_exit) == 0;
}

}  // namespace

void open_unit(std::int32_t unit, std::string_view name, OpenOptions options,
               const std::source_location& where) {
  const std::string_view file_name = trim_blanks(name);
  const detail::FileLine open_line{detail::FileLine::Kind::open_name, file_name};
  const auto fail = [&](int number) {
    detail::fail_on_unit(number, detail::statement_name::open, unit, open_line, where);
  };
  if (file_name.empty()) fail(detail::error_invalid_file_name);
  try {
    detail::Connection* const holder = detail::connection_of_file(file_name);
    detail::Connection* const current = detail::connection_of(unit);
    // A file belongs to one unit at a time. With unit 10 on a file, opening unit 11 on it fails
    // here, while opening unit 10 on it again goes on to the next test.
    if (holder != nullptr && holder != current) fail(detail::error_already_connected);
    // For a file that the unit already holds, only the access is looked at; the status and action
    // given are not applied.
    if (current != nullptr && current == holder) {
      if (options.access == OpenAccess::append) current->position_at_end();
      return;
    }
    // The unit's former file is closed and its number freed before the new connection is made;
    // `current` dangles from here on.
    if (current != nullptr) close_connection(*current, where);
    // The lookups above have already constructed the table. Exit handlers and static destructors
    // run in reverse order, so registering only now makes the handler close the files while the
    // table still exists.
    close_connections_at_exit_once();
    detail::attach(detail::connect_file(unit, file_name, options));
  } catch (const std::bad_alloc&) {
    fail(detail::error_allocation_failed);
  } catch (const detail::Failure& failure) {
    fail(failure.number);
  }
}

void close_unit(std::int32_t unit, const std::source_location& where) {
  detail::Connection* connection = nullptr;
  try {
    connection = detail::connection_of(unit);
  } catch (const detail::Failure& failure) {
    detail::fail_on_unit(failure.number, detail::statement_name::close, unit, {}, where);
  }
  if (connection != nullptr) close_connection(*connection, where);
}

UnitInquiry inquire_unit(std::int32_t unit, const std::source_location& where) {
  try {
    // Every number counts as an existing unit, even -1; only the second value depends on the
    // table. The lookup connects the standard units if needed, so unit 6 can be reported as
    // connected before anything is written.
    return UnitInquiry{true, detail::connection_of(unit) != nullptr};
  } catch (const detail::Failure& failure) {
    detail::fail_on_unit(failure.number, detail::statement_name::inquire, unit, {}, where);
  }
}

namespace detail {

// Walks a copy of the unit numbers, because close_connection erases from the map. Standard streams
// are only flushed and stay in the table, so a further call after a complete pass finds just those
// and flushes them again.
void close_connections_at_end() {
  const std::source_location here = std::source_location::current();
  for (const std::int32_t unit : connected_units()) {
    Connection& connection = *connection_of(unit);
    if (!connection.is_standard()) {
      close_connection(connection, here);
      continue;
    }
    try {
      connection.flush();
    } catch (const Failure& failure) {
      fail_on_connection(failure, statement_name::close, connection, here);
    }
  }
}

}  // namespace detail

}  // namespace textio
