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

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "textio/program.h"

namespace test_support {

namespace {

std::string without_sanitizer_notes(const std::string& err);

// In the child: `descriptor` becomes the file at `path`, created, and emptied unless the
// descriptor is to append to it.
void redirect_to(const std::filesystem::path& path, int descriptor, bool appends = false) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | (appends ? O_APPEND : O_TRUNC), 0644);
  if (file < 0 || dup2(file, descriptor) < 0) _exit(250);
  close(file);
}

// In the child: `descriptor` becomes `source`, a descriptor inherited from the parent.
void redirect_descriptor(int source, int descriptor) {
  if (dup2(source, descriptor) < 0) _exit(250);
  if (source != descriptor) close(source);
}

using Clock = std::chrono::steady_clock;

// How a child ended: its wait status, and whether it was killed at its time limit.
struct Ending {
  int status;
  bool timed_out;
};

// Waits for `child` until `deadline`; a child still running then is killed with SIGKILL.
Ending wait_until(pid_t child, Clock::time_point deadline) {
  constexpr auto poll_interval = std::chrono::milliseconds(2);
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return {status, false};
    if (ended < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(poll_interval);
  }
  kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {status, true};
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

  ChildResult collect(const Ending& ending) const {
    const int status = ending.status;
    return {read_file(out_).value_or(""), without_sanitizer_notes(read_file(err_).value_or("")),
            WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            WIFSIGNALED(status) ? WTERMSIG(status) : 0, ending.timed_out};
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
#if defined(__x86_64__) || defined(__i386__)
  // Both units of x86, whichever one the C library's call reaches.
  constexpr unsigned sse_flags = 0x3f;
  _mm_setcsr(_mm_getcsr() & ~sse_flags);
  __asm__ volatile("fnclex");
#endif
}

void run_child_body() { (*child_body)(); }

int run_child_body_sharing_memory(void* streams) {
  static_cast<const CapturedStreams*>(streams)->redirect();
  (*child_body)();
  std::fflush(nullptr);
  _exit(0);
}

// In the child: the limit of `resource`, soft and hard, when one is given.
void set_limit(int resource, const std::optional<long>& bytes) {
  if (!bytes) return;
  const rlimit limit{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
  if (setrlimit(resource, &limit) != 0) _exit(252);
}

[[noreturn]] void exec_program(const ProgramRun& run) {
  if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(251);
  for (const auto& [name, value] : run.environment) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  // A program that a signal ends leaves no core file in the directory under test.
  set_limit(RLIMIT_CORE, 0L);
  set_limit(RLIMIT_AS, run.address_space_limit);
  set_limit(RLIMIT_FSIZE, run.file_size_limit);
  set_limit(RLIMIT_STACK, run.stack_limit);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(run.program_name.c_str()));
  for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(run.program.c_str(), argv.data());
  _exit(253);
}

}  // namespace

// A forked child, the scratch directory that receives its standard output and error, and
// when it must have ended.
struct StartedProgram::Child {
  ScratchDirectory directory;
  CapturedStreams streams{directory};
  pid_t pid = -1;
  Clock::time_point deadline;
};

namespace {

// Forks a child whose standard output and error are collected; the child runs `in_child`,
// which ends the process itself.
std::unique_ptr<StartedProgram::Child> start_forked(const std::function<void()>& in_child,
                                                    std::chrono::milliseconds time_limit) {
  auto child = std::make_unique<StartedProgram::Child>();
  std::fflush(nullptr);
  child->pid = fork();
  if (child->pid < 0) throw std::runtime_error("fork failed");
  if (child->pid == 0) {
    child->streams.redirect();
    in_child();
    _exit(254);
  }
  child->deadline = Clock::now() + time_limit;
  return child;
}

ChildResult finish(StartedProgram::Child& child) {
  const Ending ending = wait_until(child.pid, child.deadline);
  child.pid = -1;
  return child.streams.collect(ending);
}

ChildResult run_forked(const std::function<void()>& in_child) {
  const auto child = start_forked(in_child, default_time_limit);
  return finish(*child);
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
  return streams.collect(wait_until(child, Clock::now() + default_time_limit));
}

StartedProgram::StartedProgram(std::unique_ptr<Child> child) : child_(std::move(child)) {}
StartedProgram::StartedProgram(StartedProgram&&) noexcept = default;
StartedProgram& StartedProgram::operator=(StartedProgram&&) noexcept = default;

StartedProgram::~StartedProgram() {
  if (child_ && child_->pid > 0) wait_until(child_->pid, Clock::now());
}

pid_t StartedProgram::pid() const { return child_->pid; }

ChildResult StartedProgram::wait() { return finish(*child_); }

StartedProgram start_program(const ProgramRun& run) {
  return StartedProgram(start_forked(
      [&] {
        if (!run.standard_output_file.empty())
          redirect_to(run.standard_output_file, STDOUT_FILENO, run.standard_output_appends);
        if (run.standard_output_descriptor >= 0)
          redirect_descriptor(run.standard_output_descriptor, STDOUT_FILENO);
        exec_program(run);
      },
      run.time_limit));
}

ChildResult run_program(const ProgramRun& run) { return start_program(run).wait(); }

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string file_content(const std::filesystem::path& path) { return read_file(path).value_or(""); }

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
