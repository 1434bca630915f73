/*
 * Lets threads sleep on an atomic 32-bit word and be woken through the Linux futex system call,
 * within one process only.
 */
#include "hostcuda/detail/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hostcuda {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel reads the atomic word as a plain 32-bit word");

long futex(const std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) {
  return syscall(SYS_futex, &word, operation | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

}  // namespace

void sleep_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  // The kernel rechecks the word before sleeping, so a change just before is not missed; early
  // returns are possible, so callers must recheck.
  futex(word, FUTEX_WAIT, expected);
}

void wake_sleepers(const std::atomic<std::uint32_t>& word, int count) {
  futex(word, FUTEX_WAKE, static_cast<std::uint32_t>(count));
}

}  // namespace hostcuda
