#include "textio/signals.h"

#include <cerrno>
#include <csignal>

#include "textio/detail/unfinished_files.h"

namespace textio {

namespace {

// Installed with SA_RESETHAND, so the action is the default again by the time the handler
// runs; the signal raised again stays blocked until the handler returns, and then ends the
// process. The interrupted code's errno is kept: a removal sets it.
extern "C" void remove_unfinished_files_then_end(int signal_number) {
  const int interrupted_errno = errno;
  detail::remove_unfinished_files();
  std::raise(signal_number);
  errno = interrupted_errno;
}

bool has_default_action(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

void set_action_where_default(int signal_number, void (*handler)(int), int flags) {
  if (!has_default_action(signal_number)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void handle_run_end_signals() {
  for (const int signal_number : detail::run_end_signals)
    set_action_where_default(signal_number, remove_unfinished_files_then_end, SA_RESETHAND);
  for (const int signal_number : {SIGPIPE, SIGXFSZ})
    set_action_where_default(signal_number, SIG_IGN, 0);
}

}  // namespace textio
