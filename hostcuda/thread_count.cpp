// HOSTCUDA_THREADS: how many threads run the blocks of a launch.
#include "hostcuda/hostcuda.h"

#include "hostcuda/detail/lock.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

namespace hostcuda {
namespace {

constexpr const char* threads_variable = "HOSTCUDA_THREADS";
constexpr unsigned int max_threads = 4096;

// The processors that this process may run on: its affinity mask, which a launcher that binds
// the process to some cores (an MPI rank, taskset) narrows. The mask is read with room for
// more processors until it fits; one that cannot be read counts as one processor.
unsigned int allowed_processors() {
  for (int room = 1024; room <= (1 << 20); room *= 2) {
    cpu_set_t* const mask = CPU_ALLOC(room);
    if (mask == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(room);
    const bool read = sched_getaffinity(0, size, mask) == 0;
    const int count = read ? CPU_COUNT_S(size, mask) : 0;
    CPU_FREE(mask);
    if (read) return static_cast<unsigned int>(std::clamp(count, 1, int{max_threads}));
    if (errno != EINVAL) return 1;
  }
  return 1;
}

// A whole number from 1 to max_threads, or nothing.
std::optional<unsigned int> parse_thread_count(std::string_view text) {
  unsigned int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > max_threads) return std::nullopt;
  return value;
}

unsigned int read_thread_count() {
  const char* value = std::getenv(threads_variable);
  if (value == nullptr) return allowed_processors();
  if (const auto threads = parse_thread_count(value)) return *threads;
  const unsigned int fallback = allowed_processors();
  std::fprintf(stderr,
               "hostcuda: %s=\"%s\" is not a whole number from 1 to %u; using the %u processors "
               "of the affinity mask\n",
               threads_variable, value, max_threads, fallback);
  return fallback;
}

// The count read in this process, 0 until it is read. A forked child reads it afresh, since
// its affinity mask may be narrower than its parent's.
std::atomic<unsigned int> thread_count{0};
Lock reading;                        // one reader at a time: a bad value is reported once
bool forgotten_in_children = false;  // whether a child forgets the count; under reading

void forget_thread_count_in_child() {
  thread_count.store(0, std::memory_order_relaxed);
  reading.reset();
}

unsigned int read_once() {
  const std::lock_guard one_reader(reading);
  unsigned int threads = thread_count.load(std::memory_order_relaxed);
  if (threads != 0) return threads;
  if (!forgotten_in_children) {
    forgotten_in_children = pthread_atfork(nullptr, nullptr, forget_thread_count_in_child) == 0;
  }
  threads = read_thread_count();
  thread_count.store(threads, std::memory_order_relaxed);
  return threads;
}

}  // namespace

unsigned int launch_thread_count() {
  const unsigned int threads = thread_count.load(std::memory_order_relaxed);
  return threads != 0 ? threads : read_once();
}

}  // namespace hostcuda
