// The futex lock of three states: free, held, and held while a thread may sleep on it; only
// the last makes unlock call the kernel. A waiter first spins for about a microsecond, long
// enough for a short launch of another thread to end, since a sleep and a wake cost tens of
// microseconds between them.
#include "hostcuda/detail/lock.h"

#include "hostcuda/detail/futex.h"

namespace hostcuda {
namespace {

constexpr int spins_before_sleeping = 256;

}  // namespace

void Lock::wait_and_lock() {
  for (int spin = 0; spin < spins_before_sleeping; ++spin) {
    pause_briefly();
    if (word_.load(std::memory_order_relaxed) == free && try_lock()) return;
  }
  while (word_.exchange(held_with_sleepers, std::memory_order_acquire) != free)
    sleep_while_equal(word_, held_with_sleepers);
}

void Lock::wake_a_sleeper() { wake_sleepers(word_, 1); }

}  // namespace hostcuda
