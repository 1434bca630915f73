#include "textio/detail/connection.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <unistd.h>

#include "textio/detail/errors.h"

namespace textio::detail {

namespace {

std::unique_ptr<char[]> buffer_of(std::size_t size) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + Connection::field_slack]);
  if (!buffer) throw Failure{error_allocation_failed};
  return buffer;
}

}  // namespace

Connection::Connection(std::int32_t unit, std::string_view name, Sink sink,
                       std::unique_ptr<char[]> buffer, std::size_t buffer_size)
    : cursor_(buffer.get()),
      fast_limit_(buffer.get()),
      sink_(sink),
      unit_(unit),
      buffer_(std::move(buffer)),
      buffer_end_(buffer_.get() + buffer_size),
      name_(name) {}

std::unique_ptr<Connection> Connection::to_file(std::int32_t unit, std::string_view file_name) {
  try {
    return std::unique_ptr<Connection>(new Connection(
        unit, file_name, Sink::file_descriptor, buffer_of(file_buffer_size), file_buffer_size));
  } catch (const std::bad_alloc&) {
    throw Failure{error_allocation_failed};
  }
}

void Connection::attach_file(int descriptor, bool writable) {
  descriptor_ = descriptor;
  writable_ = writable;
  update_fast_limit();
}

void Connection::attach_replacement(std::unique_ptr<Replacement> replacement) {
  replacement_ = std::move(replacement);
  descriptor_ = replacement_->descriptor();
  writable_ = true;
  first_write_pending_ = true;
  update_fast_limit();
}

std::unique_ptr<Connection> Connection::to_standard_stream(std::int32_t unit,
                                                           std::string_view report_name,
                                                           std::FILE* stream, bool writable) {
  std::unique_ptr<Connection> connection = to_stream(unit, report_name, stream, writable);
  connection->standard_ = true;
  return connection;
}

std::unique_ptr<Connection> Connection::through_standard_stream(std::int32_t unit,
                                                                std::string_view file_name,
                                                                std::FILE* stream) {
  return to_stream(unit, file_name, stream, true);
}

std::unique_ptr<Connection> Connection::to_stream(std::int32_t unit, std::string_view name,
                                                  std::FILE* stream, bool writable) {
  try {
    const std::size_t size = writable ? stream_buffer_size : 0;
    std::unique_ptr<Connection> connection(
        new Connection(unit, name, Sink::standard_stream, buffer_of(size), size));
    connection->stream_ = stream;
    connection->writable_ = writable;
    connection->update_fast_limit();
    return connection;
  } catch (const std::bad_alloc&) {
    throw Failure{error_allocation_failed};
  }
}

Connection::~Connection() {
  if (sink_ == Sink::file_descriptor && descriptor_ >= 0) ::close(descriptor_);
}

void Connection::update_fast_limit() {
  const bool fast = writable_ && !first_write_pending_ && failure_ == 0;
  fast_limit_ = fast ? buffer_end_ : buffer_.get();
}

void Connection::prepare_write_statement() {
  if (!writable_) throw Failure{error_not_writable};
  if (failure_ != 0) throw Failure{failure_};
  first_write_pending_ = false;
  update_fast_limit();
}

void Connection::put(std::string_view bytes) {
  const std::size_t buffer_size = static_cast<std::size_t>(buffer_end_ - buffer_.get());
  if (bytes.size() <= buffer_size) {
    std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
    cursor_ += bytes.size();
    return;
  }
  // Longer than the whole buffer: what is buffered goes first, then the bytes themselves.
  write_out();
  if (sink_ == Sink::file_descriptor)
    write_descriptor_bytes(bytes.data(), bytes.size());
  else
    write_stream_bytes(bytes.data(), bytes.size());
}

void Connection::flush() {
  write_out();
  if (sink_ == Sink::standard_stream && writable_ && std::fflush(stream_) != 0)
    throw Failure{errno};
}

void Connection::position_at_end() {
  flush();
  if (sink_ != Sink::file_descriptor) return;
  if (replacement_ && first_write_pending_) give_way_to_file();
  if (::lseek(descriptor_, 0, SEEK_END) < 0) throw Failure{errno};
}

// The replacement's temporary file goes; the file itself is written from now on.
void Connection::give_way_to_file() {
  ::close(std::exchange(descriptor_, -1));
  descriptor_ = replacement_->open_file_for_appending();
  replacement_.reset();
  first_write_pending_ = false;
  update_fast_limit();
}

void Connection::close() {
  flush();
  if (sink_ != Sink::file_descriptor) return;
  if (replacement_) replacement_->restore_special_bits();
  const int descriptor = std::exchange(descriptor_, -1);
  if (::close(descriptor) != 0) throw Failure{errno};
  if (replacement_) replacement_->finish(!first_write_pending_);
}

// Hands the buffered bytes to the platform. A write that the platform refuses (a full disk,
// the file-size limit, a reader that has gone) fails the connection for good: its bytes are
// dropped, and every later write on the connection fails with the same error number without
// asking the platform again. A statement cut short by the failure has lost bytes, so nothing
// written after it may reach the file as if the records were whole, and a replaced file never
// takes content with a gap in it.
void Connection::write_out() {
  if (failure_ != 0) throw Failure{failure_};
  const std::size_t count = static_cast<std::size_t>(cursor_ - buffer_.get());
  cursor_ = buffer_.get();
  if (count == 0) return;
  if (sink_ == Sink::file_descriptor)
    write_descriptor_bytes(buffer_.get(), count);
  else
    write_stream_bytes(buffer_.get(), count);
}

void Connection::fail(int error) {
  failure_ = error;
  update_fast_limit();
  throw Failure{error};
}

// A C stream that fails to write keeps its error indicator set; one that another connection
// or other code made fail is failed for this connection too.
void Connection::write_stream_bytes(const char* bytes, std::size_t count) {
  if (std::fwrite(bytes, 1, count, stream_) != count) fail(errno);
  if (std::ferror(stream_)) fail(EIO);
}

void Connection::write_descriptor_bytes(const char* bytes, std::size_t count) {
  std::size_t written = 0;
  while (written < count) {
    const ssize_t result = ::write(descriptor_, bytes + written, count - written);
    if (result >= 0)
      written += static_cast<std::size_t>(result);
    else if (errno != EINTR)
      fail(errno);
  }
}

}  // namespace textio::detail
