#include "textio/detail/unfinished_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace textio::detail {

namespace {

UnfinishedFile* first_listed = nullptr;
std::atomic_flag list_in_use = ATOMIC_FLAG_INIT;

void take_list() noexcept {
  while (list_in_use.test_and_set(std::memory_order_acquire)) {
  }
}

void give_list_back() noexcept { list_in_use.clear(std::memory_order_release); }

// The list held for a change or a walk. The run-end signals are held back on this thread
// meanwhile, so that their handler never interrupts the holder and then waits for the list
// forever; on another thread it waits only until the holder is done. A signal that arrives
// meanwhile is handled as soon as the list is given back.
class ListHeld {
 public:
  ListHeld() noexcept { take_list(); }
  ~ListHeld() { give_list_back(); }
  ListHeld(const ListHeld&) = delete;
  ListHeld& operator=(const ListHeld&) = delete;

 private:
  RunEndSignalsHeld held_;
};

}  // namespace

RunEndSignalsHeld::RunEndSignalsHeld() noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : run_end_signals) sigaddset(&signals, signal_number);
  pthread_sigmask(SIG_BLOCK, &signals, &before_);
}

RunEndSignalsHeld::~RunEndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

UnfinishedFile::UnfinishedFile(int directory, std::string_view name)
    : directory_(directory), owner_(::getpid()) {
  const std::size_t length = std::min(name.size(), sizeof name_ - 1);
  std::memcpy(name_, name.data(), length);
  name_[length] = '\0';
  const ListHeld held;
  next_ = first_listed;
  if (next_ != nullptr) next_->previous_ = this;
  first_listed = this;
  listed_ = true;
}

void UnfinishedFile::delist() noexcept {
  if (!listed_) return;
  const ListHeld held;
  if (previous_ != nullptr)
    previous_->next_ = next_;
  else
    first_listed = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  listed_ = false;
}

void remove_unfinished_files() noexcept {
  const pid_t self = ::getpid();
  const ListHeld held;
  for (const UnfinishedFile* file = first_listed; file != nullptr; file = file->next_)
    if (file->owner_ == self) ::unlinkat(file->directory_, file->name_, 0);
}

}  // namespace textio::detail
