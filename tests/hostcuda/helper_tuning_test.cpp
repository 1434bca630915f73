// What the worker pool learns about the helpers of each kind of job: limits from all workers
// down to none are tried by halving until one is clearly slower, each judged by the median of
// its runs, the fastest is kept, and the trials start again after many runs. The run times are made
// up here; nothing is timed.
#include "hostcuda/detail/helper_tuning.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace {

using hostcuda::HelperTuning;
using Seconds = HelperTuning::Seconds;

constexpr std::uint64_t kind = 0x1234;

// Runs `jobs` jobs of `kind`, each taking what `seconds` gives for its limit and its number;
// returns the limits that the jobs were given.
std::vector<int> run_jobs(HelperTuning& tuning, int jobs,
                          const std::function<double(int limit, int job)>& seconds) {
  std::vector<int> limits;
  for (int job = 0; job < jobs; ++job) {
    const int limit = tuning.limit_for(kind);
    limits.push_back(limit);
    tuning.record(kind, limit, Seconds(seconds(limit, job)));
  }
  return limits;
}

TEST(HostcudaHelperTuning, HalvesUntilClearlySlowerThenKeepsTheFastest) {
  struct Case {
    const char* what;
    int most_helpers;
    std::map<int, double> seconds;  // of a job under each limit
    std::vector<int> tried;         // the limits tried, in order
    int kept;
  };
  const Case cases[] = {
      {"all helpers fastest", 14, {{14, 1}, {7, 2}, {3, 3}, {1, 4}, {0, 5}}, {14, 7}, 14},
      {"a few helpers fastest", 14, {{14, 3}, {7, 2}, {3, 1}, {1, 4}, {0, 5}}, {14, 7, 3, 1}, 3},
      {"alone fastest", 14, {{14, 5}, {7, 4}, {3, 3}, {1, 2}, {0, 1}}, {14, 7, 3, 1, 0}, 0},
      {"slower only within the margin",
       14,
       {{14, 1}, {7, 1.2}, {3, 1.2}, {1, 1.2}, {0, 1.2}},
       {14, 7, 3, 1, 0},
       14},
      {"one worker", 1, {{1, 2}, {0, 1}}, {1, 0}, 0},
      {"three workers", 3, {{3, 1}, {1, 2}, {0, 3}}, {3, 1}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HelperTuning tuning(c.most_helpers);
    std::vector<int> expected;
    for (const int limit : c.tried) {
      expected.insert(expected.end(), HelperTuning::runs_per_trial, limit);
    }
    expected.insert(expected.end(), 10, c.kept);
    const std::vector<int> limits =
        run_jobs(tuning, int(expected.size()), [&](int limit, int) { return c.seconds.at(limit); });
    EXPECT_EQ(limits, expected);
  }
}

// Runs slowed by the host do not make a limit look slow, nor lucky runs fast, as long as they
// are fewer than half.
TEST(HostcudaHelperTuning, RunsOutOfLineDoNotDecide) {
  constexpr int trial = HelperTuning::runs_per_trial;
  HelperTuning tuning(1);
  const std::vector<int> limits = run_jobs(tuning, 2 * trial + 1, [](int limit, int job) {
    const bool out_of_line = job % trial < trial / 2;
    if (limit == 1) return out_of_line ? 100.0 : 1.0;  // all helpers: fast but for a few runs
    return out_of_line ? 0.01 : 2.0;                   // alone: slow but for a few runs
  });
  std::vector<int> expected(trial, 1);
  expected.insert(expected.end(), trial, 0);
  expected.push_back(1);
  EXPECT_EQ(limits, expected);
}

TEST(HostcudaHelperTuning, TriesAgainAfterManyRuns) {
  HelperTuning tuning(1);
  const auto alone_fastest = [](int limit, int) { return limit == 0 ? 1.0 : 2.0; };
  run_jobs(tuning, 2 * HelperTuning::runs_per_trial, alone_fastest);
  constexpr int runs = HelperTuning::runs_between_trials;
  const std::vector<int> settled = run_jobs(tuning, runs, alone_fastest);
  EXPECT_EQ(settled, std::vector<int>(runs, 0));
  EXPECT_EQ(tuning.limit_for(kind), 1) << "the trials start again";
}

}  // namespace
