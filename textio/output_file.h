// A file written as a whole under its name, by a program that reports its own failures.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace textio {

namespace detail {
class Connection;
}

// The file `name` is connected exactly as open_unit connects a unit with status unknown,
// access sequential and action write (units.h), and written the same way:
// - a regular file, or no file yet, is replaced as a whole: the bytes go to a temporary file
//   beside it, which takes the name only once finish() succeeds. Until then the name keeps its
//   former content (or stays free), whatever ends the process; the run-end signals remove the
//   temporary file once textio/signals.h has set them up. The new file keeps the permission
//   bits of the former (and its owner and group where the process may set them);
// - a symbolic link stays a link, and the file it leads to is replaced; a link that another
//   user made in a sticky directory that every user may write is not followed (EACCES);
// - the file that standard output or standard error writes to is written through that C stream;
// - a device or a FIFO is written in place.
// Unlike open_unit, no unit is taken and no failure ends the run: the first one is kept as an
// error number (a platform error number below 200, or one of the layer's), and nothing more is
// written after it.
class OutputFile {
 public:
  // Connects the file. A failure (error() is then not 0) has created or changed nothing.
  explicit OutputFile(std::string_view name);
  // A file not finished keeps its former content: a replacement's temporary file is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Adds `bytes` to the new content; does nothing after a failure.
  void write(std::string_view bytes);

  // The content is complete: everything is handed to the platform and the file is closed; a
  // replaced file takes its new content now, and only when no write has failed. Returns error().
  int finish();

  // 0, or the error number of the first failure.
  int error() const { return error_; }

 private:
  std::unique_ptr<detail::Connection> connection_;
  int error_ = 0;
};

// The text of a textio error number: the platform's for its own numbers, the layer's for the
// others.
std::string error_text(int number);

}  // namespace textio
