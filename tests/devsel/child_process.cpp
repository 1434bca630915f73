/*
 * Starts a program with posix_spawn, captures its two output streams through pipes and returns
 * them with its exit status. The argument and environment strings stay owned by vectors in run,
 * while the spawn call gets arrays of pointers into them. After the spawn come a fixed order of
 * steps: close the write ends, read, then wait. A failing pipe, spawn, poll or waitpid ends in a
 * std::runtime_error with the errno text.
 */
#include "child_process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace child_process {
namespace {

constexpr std::string_view kDevicesAssignment = "HOSTCUDA_DEVICES=";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::vector<std::string> child_environment(const std::optional<std::string>& devices) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The prefix includes the equals sign, so a longer variable name that merely starts the same
    // way is kept.
    if (!std::string_view(*entry).starts_with(kDevicesAssignment)) environment.emplace_back(*entry);
  }
  if (devices) environment.push_back(std::string(kDevicesAssignment) + *devices);
  return environment;
}

// The pointers stay valid only while `texts` lives and is not changed; the null at the end is the
// terminator that posix_spawn needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) != 0) fail("pipe");
    read_end = ends[0];
    write_end = ends[1];
  }
};

// Reads both pipes to their ends, whichever the child writes first.
void drain(int out_fd, int err_fd, Outcome& outcome) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A hang-up without data also sets revents, and the read then returns 0, which closes the
      // pipe. poll skips negative descriptors.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

int wait_for(pid_t pid) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A child ended by signal 9 gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::optional<std::string>& devices) {
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = child_environment(devices);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out.read_end);
  posix_spawn_file_actions_addclose(&actions, err.read_end);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, the pipe never reports its end and drain would not return.
  close(out.write_end);
  close(err.write_end);
  if (spawned != 0) {
    close(out.read_end);
    close(err.read_end);
    // posix_spawn returns its error number, whereas fail reads errno; it is set after the closes,
    // which may change it.
    errno = spawned;
    fail("cannot start " + program);
  }

  Outcome outcome{};
  // Reading comes before waiting, since a child blocked on a full pipe would never exit.
  drain(out.read_end, err.read_end, outcome);
  outcome.status = wait_for(pid);
  return outcome;
}

}  // namespace child_process
