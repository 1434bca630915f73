#include "bench/gpurng/size_measurement.h"

#include "bench/gpurng/fill_team.h"
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench_gpurng {
namespace {

constexpr double fill_value = 0.5;
constexpr double min_seconds_per_repetition = 0.05;
// Calls made before the measurement with several launch threads: enough for the pool to have
// learnt how many helpers this launch wants, as it has after a simulation's first steps.
constexpr int warm_up_calls = 40;

// The records and an output array two doubles per generator longer than the draws need, so
// that a fill of the whole array writes as many bytes as a draw call moves. The array is
// written once first, so that no measurement pays for its page faults.
struct Workload {
  std::int32_t generators;
  std::int32_t draws;
  std::size_t fill_count;
  Saru* states = nullptr;
  double* out = nullptr;

  Workload(std::int32_t generator_count, std::int32_t draw_count)
      : generators(generator_count),
        draws(draw_count),
        fill_count(std::size_t(generator_count) * std::size_t(draw_count + 2)) {
    hostcuda::cudaMalloc(&out, fill_count * sizeof(double));
    hostcuda::cudaMemset(out, 0, fill_count * sizeof(double));
    states = init_saru(generators, 20240601);
  }
  ~Workload() {
    finalize_saru(states);
    hostcuda::cudaFree(out);
  }
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;
};

void draw(benchmark::State& state, const Workload& work) {
  for (auto _ : state) {
    gen_rand_saru_c2050(work.states, work.out, work.generators, work.draws);
    hostcuda::cudaDeviceSynchronize();
    benchmark::ClobberMemory();
  }
}

void fill_alone(benchmark::State& state, const Workload& work) {
  for (auto _ : state) {
    std::fill(work.out, work.out + work.fill_count, fill_value);
    benchmark::ClobberMemory();
  }
}

void fill_team(benchmark::State& state, const Workload& work, FillTeam& team) {
  team.wake();
  for (auto _ : state) {
    team.fill(work.out, work.fill_count, fill_value);
    benchmark::ClobberMemory();
  }
  team.park();
}

// Keeps the median real time of each benchmark and writes them when the run ends.
class MedianReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        std::printf("%s %.1f\n", run.run_name.function_name.c_str(), run.GetAdjustedRealTime());
      }
    }
  }
};

void configure(benchmark::internal::Benchmark* benchmark, int repetitions) {
  benchmark->Unit(benchmark::kNanosecond)
      ->UseRealTime()
      ->MinTime(min_seconds_per_repetition)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true);
}

}  // namespace

void measure_size(std::int32_t generators, std::int32_t draws, int repetitions) {
  char program[] = "gpurng_sizes_bench";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char* argv[] = {program, interleave, nullptr};
  int argc = 2;
  benchmark::Initialize(&argc, argv);

  const Workload work(generators, draws);
  const unsigned int threads = hostcuda::launch_thread_count();
  if (threads > 1) {
    for (int call = 0; call < warm_up_calls; ++call) {
      gen_rand_saru_c2050(work.states, work.out, work.generators, work.draws);
    }
  }
  FillTeam team(threads);
  configure(benchmark::RegisterBenchmark("draw", draw, std::cref(work)), repetitions);
  configure(benchmark::RegisterBenchmark("fill_alone", fill_alone, std::cref(work)), repetitions);
  if (threads > 1) {
    configure(benchmark::RegisterBenchmark("fill_team", fill_team, std::cref(work), std::ref(team)),
              repetitions);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  benchmark::Shutdown();
}

}  // namespace bench_gpurng
