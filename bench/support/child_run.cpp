/*
 * Starts a child with posix_spawn, its streams redirected by file actions, and collects it with
 * wait4, which gives the exit status and the resource usage in one call. When the output is kept,
 * it is read to its end before the wait, since a child blocked on a full pipe would never exit.
 * The wall time therefore covers process start, the run and the draining of the pipe.
 */
#include "bench/support/child_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace bench_support {

namespace {

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// Everything that can still be read from `descriptor`, which it then closes.
std::string read_to_end(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return text;
}

}  // namespace

ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& directory, ChildOutput output) {
  int output_pipe[2] = {-1, -1};
  // Close-on-exec keeps both original ends out of the child; the copy that dup2 puts on its
  // standard output lacks the flag and stays open.
  if (output == ChildOutput::keep && pipe2(output_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe for " + program);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == ChildOutput::keep) {
    posix_spawn_file_actions_adddup2(&actions, output_pipe[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Changes directory in the child alone, before the exec, so a relative `program` is looked up
  // from `directory`.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string kept;
  if (output == ChildOutput::keep) {
    // While this process holds a write end, the read below would never see end of file.
    close(output_pipe[1]);
    kept = read_to_end(output_pipe[0]);  // at once empty when nothing was started
  }
  // Checked only now, so that the file actions and both pipe ends are released before the throw.
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return {elapsed.count(), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(kept)};
}

}  // namespace bench_support
