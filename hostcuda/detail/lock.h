// A lock for the stand-in's own state that a forked child can free. A child has only the
// thread that forked, so a lock held by another thread at the time of the fork would stay
// held in the child for ever; the owners of these locks free them in their fork handlers.
#pragma once

#include <atomic>
#include <cstdint>

namespace hostcuda {

// Meets the standard's Lockable requirements, so std::lock_guard and std::unique_lock hold it.
// A waiter sleeps in the kernel (futex.h) until the holder lets go.
class Lock {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // Makes the lock free, whoever held it. Only for a forked child's one thread, before it
  // uses what the lock guards.
  void reset();

 private:
  enum : std::uint32_t { free, held, held_with_sleepers };
  std::atomic<std::uint32_t> word_{free};
};

}  // namespace hostcuda
