// The futex lock of three states: free, held, and held while a thread may sleep on it; only
// the last makes unlock call the kernel.
#include "hostcuda/detail/lock.h"

#include "hostcuda/detail/futex.h"

namespace hostcuda {

bool Lock::try_lock() {
  std::uint32_t expected = free;
  return word_.compare_exchange_strong(expected, held, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

void Lock::lock() {
  if (try_lock()) return;
  while (word_.exchange(held_with_sleepers, std::memory_order_acquire) != free)
    sleep_while_equal(word_, held_with_sleepers);
}

void Lock::unlock() {
  if (word_.exchange(free, std::memory_order_release) == held_with_sleepers)
    wake_sleepers(word_, 1);
}

void Lock::reset() { word_.store(free, std::memory_order_relaxed); }

}  // namespace hostcuda
