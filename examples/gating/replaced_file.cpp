// The new file beside the path, renamed to it once whole.
#include "replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace simulation {

namespace {

// The permissions that a file created now gets: 0666 less the process's umask.
mode_t new_file_mode() {
  // The mask can be read only by setting it, so the second call puts it back. A mask of 022 gives
  // 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacedFile::ReplacedFile(std::string path, std::string what)
    : path_(std::move(path)), what_(std::move(what)), partial_(path_ + ".partial-XXXXXX") {
  // mkstemp writes the chosen name over the X's in partial_, which later serves the rename and the
  // removal.
  const int descriptor = mkstemp(partial_.data());
  if (descriptor < 0) {
    error_ = "the " + what_ + " cannot be written beside '" + path_ + "': " + std::strerror(errno);
    // An empty name tells the destructor that there is nothing to remove.
    partial_.clear();
    return;
  }
  // mkstemp creates the file with mode 0600, hence the change of permissions.
  if (fchmod(descriptor, new_file_mode()) == 0) file_ = fdopen(descriptor, "w");
  if (file_ == nullptr) {
    error_ = "the " + what_ + " cannot be written beside '" + path_ + "': " + std::strerror(errno);
    close(descriptor);
  }
}

ReplacedFile::~ReplacedFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!renamed_ && !partial_.empty()) std::remove(partial_.c_str());
}

std::string ReplacedFile::commit(bool written) {
  if (file_ == nullptr) return error_;
  written = written && std::fflush(file_) == 0 && std::ferror(file_) == 0 && fsync(fileno(file_)) == 0;
  // Saved because fclose may overwrite errno.
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  // Renaming comes after the sync and close, so the path never names unfinished content.
  if (written && closed && std::rename(partial_.c_str(), path_.c_str()) == 0) {
    renamed_ = true;
    return {};
  }
  const int failure = written && closed ? errno : error;
  return "the " + what_ + " could not be written to '" + path_ + "': " + std::strerror(failure);
}

}  // namespace simulation
