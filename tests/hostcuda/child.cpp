/*
 * Forks a child to run the body, collects its standard error through a pipe until end of file,
 * then reaps it and splits the wait status into exit status and signal.
 */
#include "tests/hostcuda/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace hostcuda_test {

ChildResult run_in_child(const std::function<int()>& body, unsigned int seconds) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, 0, "pipe failed"};
  // Output still buffered at the fork would be written twice, again by the child's exit().
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {-1, 0, "fork failed"};
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    alarm(seconds);
    std::exit(body());
  }
  // While the parent held this write end, read would never report end of file.
  close(pipe_ends[1]);
  std::string error_output;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) error_output.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
          WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0, error_output};
}

}  // namespace hostcuda_test
