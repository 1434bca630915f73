// The run log, log_file.txt in the output file's directory, which every run writing there
// shares. Each run adds its lines to the end, each line in one write and led by the run's name
// (the program, its process id and the output's file name), so that the lines of runs at the
// same time never mix within a line and each run's lines can be told from the others'; the log
// is never emptied. It is never reached through a symbolic link, and only a regular file with
// no other name is written, so that a link or hard link made at its name (by another user, in
// a directory that all may write) cannot lead the run's lines into another file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <variant>

namespace simulation {

class RunLog {
 public:
  // The log's name inside the output's directory.
  static constexpr std::string_view file_name = "log_file.txt";

  // Opens the log in `directory` for the run that writes `output` (created when missing), or
  // gives the message that says why it cannot be written: a symbolic link, a directory or
  // another file that is not a regular one, a file with other names, no permission.
  static std::variant<RunLog, std::string> open(const std::string& directory,
                                                const std::string& output);
  RunLog(RunLog&& other) noexcept;
  RunLog& operator=(RunLog&&) = delete;
  ~RunLog();

  // Adds `message` as one line led by the run's name; returns an empty text, or the message
  // that says why the line could not be written.
  std::string add(std::string_view message) const;

  // The log file's status, as opened.
  const struct stat& status() const { return status_; }

 private:
  RunLog(int descriptor, std::string path, std::string run_name, const struct stat& status);

  int descriptor_;
  std::string path_;
  std::string run_name_;
  struct stat status_;
};

}  // namespace simulation
