// Child processes for the tests: code run under the text-record layer's process entry, code
// run in a child sharing memory, and programs started by path.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "textio/program.h"

namespace test_support {

namespace {

std::string without_sanitizer_notes(const std::string& err);

// In the child: `descriptor` becomes the file at `path`, created or emptied.
void redirect_to(const std::filesystem::path& path, int descriptor) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || dup2(file, descriptor) < 0) _exit(250);
  close(file);
}

// Files that receive a child's standard output and error.
class CapturedStreams {
 public:
  explicit CapturedStreams(const ScratchDirectory& directory)
      : out_(directory / "captured_out"), err_(directory / "captured_err") {}

  // In the child: standard output and error go to the two files.
  void redirect() const {
    redirect_to(out_, STDOUT_FILENO);
    redirect_to(err_, STDERR_FILENO);
  }

  ChildResult collect(pid_t child) const {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return {read_file(out_).value_or(""), without_sanitizer_notes(read_file(err_).value_or("")),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// Standard error without the address sanitizer's warnings (lines beginning with "==" and the
// two lines that follow its warning about a foreign stack), which are not the child's own.
std::string without_sanitizer_notes(const std::string& err) {
  static const std::string_view foreign_stack_notes[] = {
      "False positive error reports may follow",
      "For details see https://github.com/google/sanitizers/issues/189"};
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
    const std::string_view line(err.data() + start, end - start);
    const bool note = line.starts_with("==") ||
                      std::any_of(std::begin(foreign_stack_notes), std::end(foreign_stack_notes),
                                  [&](std::string_view text) { return line.starts_with(text); });
    if (!note) kept += line;
    start = end;
  }
  return kept;
}

const std::function<void()>* child_body = nullptr;

// A child starts, as a fresh process does, with no floating-point exception flag raised, so
// that a stop reports only what the child itself raised.
void clear_floating_point_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
  constexpr unsigned sse_flags = 0x3f;
  _mm_setcsr(_mm_getcsr() & ~sse_flags);
  __asm__ volatile("fnclex");
}

void run_child_body() { (*child_body)(); }

int run_child_body_sharing_memory(void* streams) {
  static_cast<const CapturedStreams*>(streams)->redirect();
  (*child_body)();
  std::fflush(nullptr);
  _exit(0);
}

[[noreturn]] void exec_program(const ProgramRun& run) {
  if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(251);
  for (const auto& [name, value] : run.environment) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  if (run.address_space_limit) {
    const rlimit limit{static_cast<rlim_t>(*run.address_space_limit),
                       static_cast<rlim_t>(*run.address_space_limit)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(252);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program_name.c_str()));
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(run.program.c_str(), argv.data());
  _exit(253);
}

// Forks a child whose standard output and error are collected; the child runs `in_child`,
// which ends the process itself.
ChildResult run_forked(const std::function<void()>& in_child) {
  ScratchDirectory directory;
  const CapturedStreams streams(directory);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    streams.redirect();
    in_child();
    _exit(254);
  }
  return streams.collect(child);
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::vector<std::string>& args) {
  return run_forked([&] {
    clear_floating_point_flags();
    child_body = &body;
    std::vector<std::string> arguments{"modules_test"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : arguments) argv.push_back(arg.data());
    argv.push_back(nullptr);
    textio::run_program(static_cast<int>(arguments.size()), argv.data(), run_child_body);
  });
}

ChildResult run_sharing_memory(const std::function<void()>& body) {
  ScratchDirectory directory;
  CapturedStreams streams(directory);
  constexpr std::size_t stack_size = std::size_t{1} << 20;
  const auto stack = std::make_unique<char[]>(stack_size);
  child_body = &body;
  std::fflush(nullptr);
  const pid_t child =
      clone(run_child_body_sharing_memory, stack.get() + stack_size, CLONE_VM | SIGCHLD, &streams);
  if (child < 0) throw std::runtime_error("clone failed");
  return streams.collect(child);
}

ChildResult run_program(const ProgramRun& run) {
  return run_forked([&] {
    if (!run.standard_output_file.empty()) redirect_to(run.standard_output_file, STDOUT_FILENO);
    exec_program(run);
  });
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string file_content(const std::filesystem::path& path) { return read_file(path).value_or(""); }

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace test_support
