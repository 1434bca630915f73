// Runs the scenario program as a child process and captures what it leaves behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace textio_test {

struct ChildResult {
  std::string standard_output;
  std::string standard_error;
  int exit_status;  // -1 when the child did not exit by itself
};

struct ChildOptions {
  std::vector<std::string> arguments;      // after the program name
  std::vector<std::string> environment;    // NAME=value entries added to the test's own
  std::filesystem::path working_directory;
  // Where standard output goes instead of being captured (for example a full device).
  std::filesystem::path standard_output_file = {};
};

// Runs the scenario program with NO_STOP_MESSAGE removed from the environment unless
// `options.environment` sets it.
ChildResult run_child(const ChildOptions& options);

// The whole content of a file.
std::string file_content(const std::filesystem::path& path);

// A fresh directory for one test, removed with its content at the end of the test.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace textio_test
