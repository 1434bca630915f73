// Code run in a forked child process that ends as a program ends: through exit(), with the
// static destructors and exit handlers that the process has at that time.
#pragma once

#include <functional>
#include <string>

namespace hostcuda_test {

struct ChildResult {
  int exit_status;  // the exit status, or -1 when a signal ended the child
  int signal;       // the signal that ended the child, or 0
  std::string error_output;
};

// Runs `body` in a child process and then calls exit() with what it returns; the child's
// standard error is collected. A child still running after `seconds` is ended by SIGALRM.
ChildResult run_in_child(const std::function<int()>& body, unsigned int seconds = 60);

}  // namespace hostcuda_test
