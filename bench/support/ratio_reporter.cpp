// Real times per iteration kept from the console report, and the run that closes with ratios.
#include "bench/support/ratio_reporter.h"

namespace bench_support {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Repeated benchmarks also deliver aggregates such as mean and median, which are not
    // measurements of their own.
    if (run.run_type != Run::RT_Iteration) continue;
    // The key leaves out arguments, so a later run of the same function replaces the earlier
    // value. 2 s over 1000 iterations is kept as 0.002.
    seconds_[run.run_name.function_name] =
        run.real_accumulated_time / static_cast<double>(run.iterations);
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<double> RatioReporter::throughput_ratio(std::string_view name,
                                                      std::string_view baseline) const {
  const auto measured = seconds_.find(name);
  const auto base = seconds_.find(baseline);
  if (measured == seconds_.end() || base == seconds_.end()) return std::nullopt;
  // Throughput is the inverse of time, hence the baseline on top: 0.004 s against 0.002 s gives 2.
  return base->second / measured->second;
}

int run_with_ratios(int argc, char** argv, const std::function<void(const RatioReporter&)>& close) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  close(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
