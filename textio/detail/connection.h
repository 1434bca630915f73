// One connection of a unit: the record buffer in which records are assembled in place, the
// stream behind it, and the record state (non-advancing mark, record counter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "textio/detail/errors.h"
#include "textio/detail/replacement.h"

namespace textio::detail {

class Connection {
 public:
  // Size of the buffer of a connection to a named file.
  static constexpr std::size_t file_buffer_size = std::size_t{1} << 20;
  // Size of the staging buffer of a standard stream, handed over at the end of each statement.
  static constexpr std::size_t stream_buffer_size = std::size_t{1} << 16;
  // Bytes kept free behind the fast field path's limit, so that a field may be stored with
  // a word-sized move that reaches past its end.
  static constexpr std::size_t field_slack = 8;

  // A connection to the named file, with its buffer but no descriptor yet: the buffer is had
  // before the file is opened, so that a refused buffer (Failure 210) leaves the file as it
  // was. attach_file() or attach_replacement() then hands it the open file.
  static std::unique_ptr<Connection> to_file(std::int32_t unit, std::string_view file_name);
  // The descriptor of the open file, written in place, which the connection then owns.
  void attach_file(int descriptor, bool writable);
  // A replacement of a regular file: the connection writes its temporary file (and owns the
  // descriptor). The first write statement decides that the file is to be replaced; closing
  // the connection then gives the temporary file the file's name.
  void attach_replacement(std::unique_ptr<Replacement> replacement);
  // A connection of a standard unit to its C stream, shown in reports as `report_name`.
  static std::unique_ptr<Connection> to_standard_stream(std::int32_t unit,
                                                        std::string_view report_name,
                                                        std::FILE* stream, bool writable);
  // A connection to the named file that is the file of a standard stream: its records go
  // through that C stream, in order with those of the standard unit, and closing it flushes
  // the stream and leaves it open.
  static std::unique_ptr<Connection> through_standard_stream(std::int32_t unit,
                                                             std::string_view file_name,
                                                             std::FILE* stream);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // The fast field path: `width` bytes (at most field_slack) may be stored at cursor() with
  // no preparation at all (a writable connection with room in its buffer, its first write
  // noted and no failed write; a C stream's buffer is handed over at the end of the row). The slack
  // keeps cursor() + width inside the buffer's storage.
  bool has_fast_room(std::int32_t width) const { return cursor_ + width <= fast_limit_; }
  char* cursor() const { return cursor_; }
  // The bytes that the fast field path may fill from cursor() on: 0 unless the connection
  // takes fields straight into its buffer.
  std::size_t fast_room() const {
    return cursor_ < fast_limit_ ? static_cast<std::size_t>(fast_limit_ - cursor_) : 0;
  }
  void advance(std::size_t bytes) { cursor_ += bytes; }

  bool nonadvancing_mark() const { return nonadvancing_mark_; }
  void set_nonadvancing_mark(bool set) { nonadvancing_mark_ = set; }

  std::int32_t unit() const { return unit_; }
  std::string_view name() const { return name_; }
  // One of the three preconnected units.
  bool is_standard() const { return standard_; }
  // The record being written: records already ended on the connection, plus one.
  std::int64_t record_number() const { return records_ended_ + 1; }

  // First step of every write statement: refuses a connection that cannot be written or
  // whose platform write has failed, and notes the first write of a replacement.
  void begin_write_statement() {
    if (!writable_ || first_write_pending_ || failure_ != 0) [[unlikely]]
      prepare_write_statement();
  }
  // Room for `bytes` (at most the buffer size) at cursor(); flushes when the buffer is full.
  char* reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(buffer_end_ - cursor_) < bytes) [[unlikely]]
      write_out();
    return cursor_;
  }
  // Bytes of any length, through the buffer.
  void put(std::string_view bytes);
  void put_blank() {
    *reserve(1) = ' ';
    ++cursor_;
  }
  // The line feed that ends a record.
  void end_record() {
    *reserve(1) = '\n';
    ++cursor_;
    ++records_ended_;
  }
  // Last step of every write statement: a C stream receives the statement's bytes now, so
  // that text written to the same stream by other code stays in order.
  void end_statement() {
    if (hands_over_statements()) write_out();
  }
  // Whether end_statement() hands the bytes over: true for a C stream. A row of statements
  // composed in its buffer at once is handed over at the row's end, which nothing else can
  // tell from the end of each statement.
  bool hands_over_statements() const { return sink_ == Sink::standard_stream; }

  // Whether a write to the platform has failed: every later write fails the same way.
  bool failed() const { return failure_ != 0; }

  // Everything written so far handed to the platform.
  void flush();
  // Flushes, then moves the file position to the end of the file. A replacement that has not
  // been written yet gives way to the file itself, which is then written from its end on.
  void position_at_end();
  // Flushes; a named file's descriptor is closed (and a replacement takes the file's name, or
  // gives way to the file as it was when nothing was written), a C stream stays open.
  void close();

 private:
  enum class Sink { file_descriptor, standard_stream };

  Connection(std::int32_t unit, std::string_view name, Sink sink, std::unique_ptr<char[]> buffer,
             std::size_t buffer_size);

  static std::unique_ptr<Connection> to_stream(std::int32_t unit, std::string_view name,
                                               std::FILE* stream, bool writable);

  void prepare_write_statement();
  void give_way_to_file();
  void update_fast_limit();
  void write_out();
  [[noreturn]] void fail(int error);
  void write_descriptor_bytes(const char* bytes, std::size_t count);
  void write_stream_bytes(const char* bytes, std::size_t count);

  // Read by the inline field path: kept together at the start of the object.
  char* cursor_;
  char* fast_limit_;
  bool nonadvancing_mark_ = false;

  bool writable_ = true;
  bool first_write_pending_ = false;
  bool standard_ = false;
  Sink sink_;
  std::int32_t unit_;
  int descriptor_ = -1;
  std::FILE* stream_ = nullptr;
  int failure_ = 0;  // the error number of the first write that the platform refused
  std::int64_t records_ended_ = 0;
  std::unique_ptr<char[]> buffer_;
  char* buffer_end_;
  std::string name_;
  std::unique_ptr<Replacement> replacement_;
};

}  // namespace textio::detail
