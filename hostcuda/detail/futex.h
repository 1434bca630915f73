// Sleeping on a 32-bit word until another thread wakes the sleepers on it: the kernel's futex,
// which can wake a chosen number of sleepers with one call; and the pause of a thread that
// spins on a word before it sleeps.
#pragma once

#include <atomic>
#include <cstdint>

namespace hostcuda {

// Sleeps unless `word` no longer holds `expected`; returns when woken, and may return early.
void sleep_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t expected);

// Wakes at most `count` of the threads sleeping on `word`.
void wake_sleepers(const std::atomic<std::uint32_t>& word, int count);

// Tells the processor that this thread is spinning, so that it yields to its sibling thread.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace hostcuda
