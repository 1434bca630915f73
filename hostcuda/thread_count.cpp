// HOSTCUDA_THREADS: how many threads run the blocks of a launch.
#include "hostcuda/hostcuda.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

namespace hostcuda {
namespace {

constexpr const char* threads_variable = "HOSTCUDA_THREADS";
constexpr unsigned int max_threads = 4096;

unsigned int hardware_threads() {
  const unsigned int threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : threads;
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
  if (value == nullptr) return hardware_threads();
  if (const auto threads = parse_thread_count(value)) return *threads;
  const unsigned int fallback = hardware_threads();
  std::fprintf(stderr,
               "hostcuda: %s=\"%s\" is not a whole number from 1 to %u; using the %u hardware "
               "threads\n",
               threads_variable, value, max_threads, fallback);
  return fallback;
}

}  // namespace

unsigned int launch_thread_count() {
  static const unsigned int threads = read_thread_count();
  return threads;
}

}  // namespace hostcuda
