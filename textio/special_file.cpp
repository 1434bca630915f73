#include "textio/detail/special_file.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "textio/detail/errors.h"

namespace textio::detail {

namespace {

// How often an open asks again whether a FIFO has a reader.
constexpr std::chrono::milliseconds fifo_retry_interval{10};

// Without waiting: an open of a FIFO for writing fails at once with ENXIO while no process has
// it open for reading. A terminal does not become the process's controlling terminal.
constexpr int opening_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

int open_at_once(const std::string& path, int access) {
  return ::open(path.c_str(), access | opening_flags);
}

int opened_with_writes_that_wait(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(descriptor);
    throw Failure{error};
  }
  return descriptor;
}

int open_fifo_for_writing(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + fifo_reader_wait;
  for (;;) {
    const int descriptor = open_at_once(path, O_WRONLY);
    if (descriptor >= 0) return descriptor;
    if (errno != ENXIO) throw Failure{errno};
    if (std::chrono::steady_clock::now() >= deadline) throw Failure{error_no_fifo_reader};
    std::this_thread::sleep_for(fifo_retry_interval);
  }
}

}  // namespace

int open_special_file_for_writing(const std::string& path, const struct stat& status) {
  if (S_ISFIFO(status.st_mode)) return opened_with_writes_that_wait(open_fifo_for_writing(path));
  const int descriptor = open_at_once(path, O_WRONLY);
  if (descriptor < 0) throw Failure{errno};
  return opened_with_writes_that_wait(descriptor);
}

int open_special_file_for_reading(const std::string& path) {
  const int descriptor = open_at_once(path, O_RDONLY);
  if (descriptor < 0) throw Failure{errno};
  return descriptor;
}

}  // namespace textio::detail
