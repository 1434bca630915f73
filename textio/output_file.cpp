/*
 * Writes a whole file through a connection that belongs to no unit, and keeps the number of the
 * first Failure in error_ instead of ending the run. The constructor connects, each write is one
 * complete statement on the connection, and finish closes it; once error_ is nonzero, write and
 * finish leave the connection alone.
 */
#include "textio/output_file.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "textio/detail/connection.h"
#include "textio/detail/errors.h"
#include "textio/detail/file_connection.h"

namespace textio {

namespace {

// The connection belongs to no unit: this number shows that it has none.
constexpr std::int32_t no_unit = -1;

constexpr OpenOptions whole_file = {OpenStatus::unknown, OpenAccess::sequential, OpenAction::write};

}  // namespace

OutputFile::OutputFile(std::string_view name) {
  try {
    connection_ = detail::connect_file(no_unit, name, whole_file);
  } catch (const std::bad_alloc&) {
    error_ = detail::error_allocation_failed;
  } catch (const detail::Failure& failure) {
    error_ = failure.number;
  }
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view bytes) {
  if (error_ != 0) return;
  try {
    connection_->begin_write_statement();
    connection_->put(bytes);
    connection_->end_statement();
  } catch (const detail::Failure& failure) {
    error_ = failure.number;
  }
}

int OutputFile::finish() {
  if (error_ != 0) return error_;
  try {
    connection_->close();
  } catch (const detail::Failure& failure) {
    error_ = failure.number;
  }
  // Released whether or not close succeeded. After a success error_ is still 0, so finish has to
  // be the last call.
  connection_.reset();
  return error_;
}

std::string error_text(int number) {
  if (detail::is_platform_error(number)) return std::strerror(number);
  return std::string(detail::layer_error_message(number));
}

}  // namespace textio
