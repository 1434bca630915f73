// One entry per kind, in a small table indexed by the kind's hash; a kind that lands on an
// entry held by another takes it over and starts its trials afresh. Each limit is judged by
// the median of a few runs, so one run slowed by the host does not decide. The entries are
// locked only when free: a job that finds its entry busy runs without a limit and is not
// recorded.
#include "hostcuda/detail/helper_tuning.h"
#include "hostcuda/hostcuda.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace hostcuda {
namespace {

constexpr std::size_t entry_count = 64;

std::atomic<bool> tuning_on{true};

std::size_t slot_of(std::uint64_t kind) {
  return static_cast<std::size_t>((kind * 0x9E3779B97F4A7C15u) >> 58) % entry_count;
}

}  // namespace

void set_helper_tuning(bool on) { tuning_on.store(on, std::memory_order_relaxed); }

HelperTuning::HelperTuning(int most_helpers)
    : most_helpers_(most_helpers), entries_(std::make_unique<Entry[]>(entry_count)) {}

int HelperTuning::limit_for(std::uint64_t kind) {
  if (!tuning_on.load(std::memory_order_relaxed)) return most_helpers_;
  Entry& entry = entry_of(kind);
  const std::unique_lock lock(entry.mutex, std::try_to_lock);
  if (!lock) return most_helpers_;
  if (entry.kind != kind) start_trials(entry, kind);
  return entry.settled_limit >= 0 ? entry.settled_limit : trial_limit(entry);
}

void HelperTuning::record(std::uint64_t kind, int limit, Seconds elapsed) {
  if (!tuning_on.load(std::memory_order_relaxed)) return;
  Entry& entry = entry_of(kind);
  const std::unique_lock lock(entry.mutex, std::try_to_lock);
  if (!lock || entry.kind != kind) return;
  if (entry.settled_limit >= 0) {
    if (++entry.runs_since_settled >= runs_between_trials) start_trials(entry, kind);
    return;
  }
  if (limit == trial_limit(entry)) add_sample(entry, elapsed);
}

HelperTuning::Entry& HelperTuning::entry_of(std::uint64_t kind) { return entries_[slot_of(kind)]; }

int HelperTuning::trial_limit(const Entry& entry) const {
  return entry.trial + 1 < trial_count() ? most_helpers_ >> entry.trial : 0;
}

// Every halving of most_helpers_ down to 1, then none.
int HelperTuning::trial_count() const {
  return std::bit_width(static_cast<unsigned int>(most_helpers_)) + 1;
}

void HelperTuning::start_trials(Entry& entry, std::uint64_t kind) const {
  entry.kind = kind;
  entry.trial = 0;
  entry.settled_limit = -1;
  entry.runs_since_settled = 0;
  entry.sample_count = 0;
  entry.best_seconds = 0;
  entry.best_limit = most_helpers_;
}

void HelperTuning::add_sample(Entry& entry, Seconds elapsed) {
  entry.samples[std::size_t(entry.sample_count++)] = elapsed.count();
  if (entry.sample_count < runs_per_trial) return;
  std::nth_element(entry.samples.begin(), entry.samples.begin() + runs_per_trial / 2,
                   entry.samples.end());
  const double median = entry.samples[runs_per_trial / 2];
  if (entry.trial == 0 || median < entry.best_seconds) {
    entry.best_seconds = median;
    entry.best_limit = trial_limit(entry);
  }
  entry.sample_count = 0;
  const bool tried_all = ++entry.trial == trial_count();
  if (tried_all || median > entry.best_seconds * clearly_slower) {
    entry.settled_limit = entry.best_limit;
  }
}

}  // namespace hostcuda
