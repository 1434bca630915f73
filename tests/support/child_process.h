// Runs code or a program in a child process and collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace test_support {

struct ChildResult {
  std::string out;         // standard output
  std::string err;         // standard error
  int exit_status;         // the exit status, or -1 when a signal ended the child
  int signal = 0;          // the signal that ended the child, or 0
  bool timed_out = false;  // the child ran past its time limit and was killed
};

// How long a child may run before it is killed with SIGKILL, unless a run sets its own limit.
inline constexpr std::chrono::milliseconds default_time_limit = std::chrono::minutes(5);

// Runs `body` as the main program of a child process started by the text-record layer's
// process entry, with the given arguments after the program name "modules_test".
ChildResult run_in_child(const std::function<void()>& body,
                         const std::vector<std::string>& args = {});

// Runs `body` in a child process that shares this process's memory, so that what it stored
// before ending can be inspected afterwards. Standard output and error are collected.
ChildResult run_sharing_memory(const std::function<void()>& body);

// Environment variables to set (a value) or to remove (no value).
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProgramRun {
  std::filesystem::path program;
  std::string program_name = {};         // argument 0
  std::vector<std::string> args = {};    // the arguments after it
  std::filesystem::path directory = {};  // working directory of the child
  Environment environment = {};
  std::optional<long> address_space_limit = {};  // bytes, when given
  std::optional<long> file_size_limit = {};      // bytes (ulimit -f), when given
  std::optional<long> stack_limit = {};          // bytes (ulimit -s), when given
  // Where standard output goes instead of being collected: a file (for example a full
  // device), created or emptied, or appended to; or a descriptor of this process (for
  // example the write end of a pipe), which the caller closes once the child has started.
  std::filesystem::path standard_output_file = {};
  bool standard_output_appends = false;
  int standard_output_descriptor = -1;
  std::chrono::milliseconds time_limit = default_time_limit;
};

// A program started and not yet waited for.
class StartedProgram {
 public:
  struct Child;  // the child process and where its output goes, kept by the implementation

  explicit StartedProgram(std::unique_ptr<Child> child);
  StartedProgram(StartedProgram&&) noexcept;
  StartedProgram& operator=(StartedProgram&&) noexcept;
  ~StartedProgram();  // a program never waited for is killed and waited for

  pid_t pid() const;
  // Waits until the program ends, or kills it with SIGKILL at its time limit, and collects
  // what it wrote.
  ChildResult wait();

 private:
  std::unique_ptr<Child> child_;
};

StartedProgram start_program(const ProgramRun& run);
ChildResult run_program(const ProgramRun& run);

// The bytes of a file, or no value when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path);
// The bytes of a file, empty when it cannot be read.
std::string file_content(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);
// The names in `directory`, hidden ones included, in order.
std::vector<std::string> names_in(const std::filesystem::path& directory);

}  // namespace test_support
