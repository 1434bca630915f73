// A file replaced whole or not at all: written to a new file beside its path, which takes the
// path's name in one rename once whole, so that a file already there is replaced only by a
// complete one.
#pragma once

#include <cstdio>
#include <string>

namespace simulation {

class ReplacedFile {
 public:
  // Creates the new file beside `path` (named path.partial-XXXXXX, with the permissions a new
  // file gets under the process's umask); `what` names the content in messages.
  ReplacedFile(std::string path, std::string what);
  // Removes the new file unless commit has renamed it.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // The new file to write to, or a null pointer when it could not be made (error() says why).
  std::FILE* file() const { return file_; }
  // Why the new file could not be made, or an empty text.
  const std::string& error() const { return error_; }

  // Flushes, syncs and closes the new file, then renames it to the path. `written` says whether
  // the caller's writes succeeded. Returns an empty text, or the message that says what failed
  // (the file at the path is then as it was, and the new file removed).
  std::string commit(bool written);

 private:
  std::string path_;
  std::string what_;
  std::string partial_;
  std::FILE* file_ = nullptr;
  std::string error_;
  bool renamed_ = false;
};

}  // namespace simulation
