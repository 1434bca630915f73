// The console report of benchmarks measured side by side, closed by the ratios of their
// throughputs.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench_support {

// The console report, keeping each benchmark's real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // The throughput of benchmark function `name` over that of `baseline`: the baseline's real
  // time per iteration over this one's, for benchmarks that do the same work per iteration.
  // Empty when either did not run.
  std::optional<double> throughput_ratio(std::string_view name, std::string_view baseline) const;

 private:
  std::map<std::string, double, std::less<>> seconds_;
};

// Runs the benchmarks that the command line selects with a RatioReporter, then calls
// `close` with it to print the ratios. Returns the program's exit status.
int run_with_ratios(int argc, char** argv, const std::function<void(const RatioReporter&)>& close);

}  // namespace bench_support
