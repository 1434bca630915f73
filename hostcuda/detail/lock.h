// A lock for the stand-in's own state that a forked child can free. A child has only the
// thread that forked, so a lock held by another thread at the time of the fork would stay
// held in the child for ever; the owners of these locks free them in their fork handlers.
#pragma once

#include <atomic>
#include <cstdint>

namespace hostcuda {

// Meets the standard's Lockable requirements, so std::lock_guard and std::unique_lock hold it.
// Taking a free lock and giving back one that nobody waits for are a single atomic operation
// each, inline; a waiter spins briefly, then sleeps in the kernel (futex.h) until woken.
class Lock {
 public:
  bool try_lock() {
    std::uint32_t expected = free;
    return word_.compare_exchange_strong(expected, held, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void lock() {
    if (!try_lock()) wait_and_lock();
  }
  void unlock() {
    if (word_.exchange(free, std::memory_order_release) == held_with_sleepers) wake_a_sleeper();
  }
  // Makes the lock free, whoever held it. Only for a forked child's one thread, before it
  // uses what the lock guards.
  void reset() { word_.store(free, std::memory_order_relaxed); }

 private:
  enum : std::uint32_t { free, held, held_with_sleepers };

  void wait_and_lock();
  void wake_a_sleeper();

  std::atomic<std::uint32_t> word_{free};
};

}  // namespace hostcuda
