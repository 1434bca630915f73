// The temporary files of the replacements under way (replacement.h). A fatal end removes
// them, and so does the handler of the run-end signals when the program installs it
// (textio/signals.h), so that a run that ends early leaves no half-written file behind.
#pragma once

#include <climits>
#include <csignal>
#include <string_view>

#include <sys/types.h>

namespace textio::detail {

// The signals whose handler removes the unfinished files before the signal ends the process.
inline constexpr int run_end_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The run-end signals held back on the calling thread while the object lives; one that
// arrives meanwhile is handled as soon as it ends.
class RunEndSignalsHeld {
 public:
  RunEndSignalsHeld() noexcept;
  ~RunEndSignalsHeld();
  RunEndSignalsHeld(const RunEndSignalsHeld&) = delete;
  RunEndSignalsHeld& operator=(const RunEndSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// One temporary file, `name` in the directory open as the descriptor `directory`. It is on
// the list from construction until delist() or destruction; its owner then renames or
// removes it. A child process that inherits the list never removes its parent's files.
class UnfinishedFile {
 public:
  // `name` has at most NAME_MAX bytes.
  UnfinishedFile(int directory, std::string_view name);
  ~UnfinishedFile() { delist(); }
  UnfinishedFile(const UnfinishedFile&) = delete;
  UnfinishedFile& operator=(const UnfinishedFile&) = delete;

  void delist() noexcept;

  int directory() const { return directory_; }
  const char* name() const { return name_; }

 private:
  friend void remove_unfinished_files() noexcept;

  int directory_;
  pid_t owner_;
  char name_[NAME_MAX + 1];
  bool listed_ = false;
  UnfinishedFile* previous_ = nullptr;
  UnfinishedFile* next_ = nullptr;
};

// Removes every listed file that this process created. Safe in a signal handler and on any
// thread, while another thread changes the list. The run-end signals are held back on the
// calling thread during the removal, so that one arriving then is handled right after it.
void remove_unfinished_files() noexcept;

}  // namespace textio::detail
