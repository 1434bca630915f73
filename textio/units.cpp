// File connections: open, close, inquiry, and the closing of all connections at the end.
#include "textio/units.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/detail/clean_up.h"
#include "textio/detail/destination.h"
#include "textio/detail/errors.h"
#include "textio/detail/replacement.h"
#include "textio/detail/special_file.h"
#include "textio/detail/statement.h"
#include "textio/detail/unit_table.h"
#include "textio/fixed_text.h"

namespace textio {

namespace {

constexpr mode_t new_file_mode = 0666;

using detail::Destination;

struct OpenedFile {
  int descriptor;
  bool writable;
};

// An existing file that cannot be opened for writing is connected for reading only when the
// open asks for nothing else (status unknown, reading and writing); its first write fails.
bool may_connect_read_only(const OpenOptions& options, int refusal) {
  return options.status == OpenStatus::unknown && options.action == OpenAction::readwrite &&
         (refusal == EACCES || refusal == EROFS);
}

OpenedFile open_read_only(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw detail::Failure{errno};
  return {descriptor, false};
}

// A regular file opened in place and positioned at its end (emptied first with status
// "replace"); a missing file is created.
OpenedFile open_for_appending(const std::string& path, const OpenOptions& options) {
  int flags = (options.action == OpenAction::write ? O_WRONLY : O_RDWR) | O_CREAT | O_CLOEXEC;
  if (options.status == OpenStatus::replace) flags |= O_TRUNC;
  OpenedFile file{::open(path.c_str(), flags, new_file_mode), true};
  if (file.descriptor < 0) {
    const int error = errno;
    if (!may_connect_read_only(options, error)) throw detail::Failure{error};
    file = open_read_only(path);
  }
  if (::lseek(file.descriptor, 0, SEEK_END) < 0) {
    const int error = errno;
    ::close(file.descriptor);
    throw detail::Failure{error};
  }
  return file;
}

OpenedFile open_special_file(const std::string& path, const Destination& destination,
                             const OpenOptions& options) {
  try {
    return {detail::open_special_file_for_writing(path, destination.status), true};
  } catch (const detail::Failure& failure) {
    if (!may_connect_read_only(options, failure.number)) throw;
    return {detail::open_special_file_for_reading(path), false};
  }
}

detail::Replacement::Unwritten unwritten_replacement(const OpenOptions& options) {
  return options.status == OpenStatus::replace ? detail::Replacement::Unwritten::replaced
                                               : detail::Replacement::Unwritten::kept;
}

// The connection of `unit` to what `file_name` denotes, as open_unit describes. Nothing is
// opened, created or changed before the connection's buffer is had.
std::unique_ptr<detail::Connection> connect_file(std::int32_t unit, std::string_view file_name,
                                                 const OpenOptions& options) {
  const std::string path(file_name);
  const Destination destination = detail::destination_of(path);
  if (destination.kind == Destination::Kind::standard_output)
    return detail::Connection::through_standard_stream(unit, file_name, stdout);
  if (destination.kind == Destination::Kind::standard_error)
    return detail::Connection::through_standard_stream(unit, file_name, stderr);
  // The records would go into a pipe that this process itself reads: past what the pipe holds
  // the write would wait forever, and below that they would be lost unread.
  if (destination.kind == Destination::Kind::own_input)
    throw detail::Failure{detail::error_own_input};
  std::unique_ptr<detail::Connection> connection = detail::Connection::to_file(unit, file_name);
  if (destination.kind == Destination::Kind::other_file) {
    const OpenedFile file = open_special_file(path, destination, options);
    connection->attach_file(file.descriptor, file.writable);
  } else if (options.access == OpenAccess::append) {
    const OpenedFile file = open_for_appending(path, options);
    connection->attach_file(file.descriptor, file.writable);
  } else if (destination.write_refusal != 0) {
    if (!may_connect_read_only(options, destination.write_refusal))
      throw detail::Failure{destination.write_refusal};
    connection->attach_file(open_read_only(path).descriptor, false);
  } else {
    connection->attach_replacement(
        std::make_unique<detail::Replacement>(destination, unwritten_replacement(options)));
  }
  return connection;
}

void close_connection(detail::Connection& connection, const std::source_location& where) {
  try {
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
    if (holder != nullptr && holder != current) fail(detail::error_already_connected);
    if (current != nullptr && current == holder) {
      if (options.access == OpenAccess::append) current->position_at_end();
      return;
    }
    if (current != nullptr) close_connection(*current, where);
    close_connections_at_exit_once();
    detail::attach(connect_file(unit, file_name, options));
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
    return UnitInquiry{true, detail::connection_of(unit) != nullptr};
  } catch (const detail::Failure& failure) {
    detail::fail_on_unit(failure.number, detail::statement_name::inquire, unit, {}, where);
  }
}

namespace detail {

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
