// The run log: opened once per run without following a link, written a whole line at a time.
#include "run_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "printable_text.h"

namespace simulation {

namespace {

// Appends, creates a missing log, and refuses a symbolic link at the name (ELOOP). A FIFO
// without a reader is refused at once (ENXIO) instead of being waited for; with one, the file
// is refused as not regular.
constexpr int opening_flags =
    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t new_file_mode = 0666;

bool is_link(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link at the name is named as the cause whatever the platform's refusal (ELOOP, or EACCES
// where it protects links in shared directories).
std::string open_failure(const std::string& path, int error) {
  const std::string log = "the run log '" + printable(path) + "' ";
  if (error == ELOOP || is_link(path))
    return log +
           "is a symbolic link, which the run log never follows: remove the link, or "
           "write the output to another directory";
  if (error == EISDIR) return log + "is a directory";
  return log + "cannot be opened for writing: " + std::strerror(error);
}

// Why the open file of `status` may not take the log's lines, or an empty text.
std::string file_refusal(const std::string& path, const struct stat& status) {
  const std::string log = "the run log '" + printable(path) + "' ";
  if (!S_ISREG(status.st_mode)) return log + "is not a regular file";
  if (status.st_nlink != 1)
    return log + "has other names (hard links), which could lead its lines into another file";
  return {};
}

}  // namespace

std::variant<RunLog, std::string> RunLog::open(const std::string& directory,
                                               const std::string& output) {
  const std::string path = directory + "/" + std::string(file_name);
  const int descriptor = ::open(path.c_str(), opening_flags, new_file_mode);
  if (descriptor < 0) return open_failure(path, errno);
  struct stat status;
  const std::string refusal =
      ::fstat(descriptor, &status) != 0 ? open_failure(path, errno) : file_refusal(path, status);
  if (!refusal.empty()) {
    ::close(descriptor);
    return refusal;
  }
  const std::string run_name = "gating[" + std::to_string(::getpid()) + "] " +
                               printable(std::filesystem::path(output).filename().string());
  return RunLog(descriptor, path, run_name, status);
}

RunLog::RunLog(int descriptor, std::string path, std::string run_name, const struct stat& status)
    : descriptor_(descriptor),
      path_(std::move(path)),
      run_name_(std::move(run_name)),
      status_(status) {}

RunLog::RunLog(RunLog&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      run_name_(std::move(other.run_name_)),
      status_(other.status_) {}

RunLog::~RunLog() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string RunLog::add(std::string_view message) const {
  const std::string line = run_name_ + ": " + std::string(message) + "\n";
  ssize_t written = -1;
  do {
    written = ::write(descriptor_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(line.size())) return {};
  const int error = written < 0 ? errno : ENOSPC;
  return "the run log '" + printable(path_) + "' cannot be written: " + std::strerror(error);
}

}  // namespace simulation
