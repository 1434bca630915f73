#include "textio/detail/file_connection.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/detail/destination.h"
#include "textio/detail/errors.h"
#include "textio/detail/replacement.h"
#include "textio/detail/special_file.h"

namespace textio::detail {

namespace {

constexpr mode_t new_file_mode = 0666;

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
  if (descriptor < 0) throw Failure{errno};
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
    if (!may_connect_read_only(options, error)) throw Failure{error};
    file = open_read_only(path);
  }
  if (::lseek(file.descriptor, 0, SEEK_END) < 0) {
    const int error = errno;
    ::close(file.descriptor);
    throw Failure{error};
  }
  return file;
}

OpenedFile open_special_file(const std::string& path, const Destination& destination,
                             const OpenOptions& options) {
  try {
    return {open_special_file_for_writing(path, destination.status), true};
  } catch (const Failure& failure) {
    if (!may_connect_read_only(options, failure.number)) throw;
    return {open_special_file_for_reading(path), false};
  }
}

Replacement::Unwritten unwritten_replacement(const OpenOptions& options) {
  return options.status == OpenStatus::replace ? Replacement::Unwritten::replaced
                                               : Replacement::Unwritten::kept;
}

}  // namespace

std::unique_ptr<Connection> connect_file(std::int32_t unit, std::string_view file_name,
                                         const OpenOptions& options) {
  const std::string path(file_name);
  const Destination destination = destination_of(path);
  if (destination.kind == Destination::Kind::standard_output)
    return Connection::through_standard_stream(unit, file_name, stdout);
  if (destination.kind == Destination::Kind::standard_error)
    return Connection::through_standard_stream(unit, file_name, stderr);
  // The records would go into a pipe that this process itself reads: past what the pipe holds
  // the write would wait forever, and below that they would be lost unread.
  if (destination.kind == Destination::Kind::own_input) throw Failure{error_own_input};
  std::unique_ptr<Connection> connection = Connection::to_file(unit, file_name);
  if (destination.kind == Destination::Kind::other_file) {
    const OpenedFile file = open_special_file(path, destination, options);
    connection->attach_file(file.descriptor, file.writable);
  } else if (options.access == OpenAccess::append) {
    const OpenedFile file = open_for_appending(path, options);
    connection->attach_file(file.descriptor, file.writable);
  } else if (destination.write_refusal != 0) {
    if (!may_connect_read_only(options, destination.write_refusal))
      throw Failure{destination.write_refusal};
    connection->attach_file(open_read_only(path).descriptor, false);
  } else {
    connection->attach_replacement(
        std::make_unique<Replacement>(destination, unwritten_replacement(options)));
  }
  return connection;
}

}  // namespace textio::detail
