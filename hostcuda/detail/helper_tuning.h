// What the worker pool learns, for each kind of job that it runs again and again, about how
// many helpers finish that job soonest. More threads are not always faster: blocks bound by
// cache or memory traffic, or a host whose processors are busy with other work, can make a
// job slower on many threads than on few or on one. So the pool tries, for each kind, limits
// from all its workers down to none by halving, until one is clearly slower than the fastest
// so far; it keeps the fastest, and tries again now and then, since what is fastest changes
// with the load of the host.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace hostcuda {

class HelperTuning {
 public:
  using Seconds = std::chrono::duration<double>;

  // Each limit is judged by the median of this many runs under it.
  static constexpr int runs_per_trial = 5;
  // Halving stops at a limit whose median is this much slower than the fastest so far.
  static constexpr double clearly_slower = 1.25;
  // The limits are tried again after this many runs under the one kept.
  static constexpr std::uint32_t runs_between_trials = 1000;

  // A limit of `most_helpers` means no limit.
  explicit HelperTuning(int most_helpers);

  // The most helpers that the next job of `kind` may have.
  int limit_for(std::uint64_t kind);

  // Records that a job of `kind`, run under `limit`, took `elapsed`.
  void record(std::uint64_t kind, int limit, Seconds elapsed);

 private:
  struct Entry {
    std::mutex mutex;
    std::uint64_t kind = 0;
    int trial = 0;  // the limit being tried: most_helpers_ >> trial, or 0 past the last halving
    int settled_limit = -1;  // the fastest limit found, or -1 while trying
    std::uint32_t runs_since_settled = 0;
    std::array<double, runs_per_trial> samples{};
    int sample_count = 0;
    double best_seconds = 0;
    int best_limit = 0;
  };

  Entry& entry_of(std::uint64_t kind);
  int trial_limit(const Entry& entry) const;
  int trial_count() const;
  void start_trials(Entry& entry, std::uint64_t kind) const;
  void add_sample(Entry& entry, Seconds elapsed);

  const int most_helpers_;
  std::unique_ptr<Entry[]> entries_;
};

}  // namespace hostcuda
