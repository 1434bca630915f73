// gen_rand_saru_c2050 on the host backend against two baselines over the same 512 MiB of
// doubles, all on the same number of threads: (a) filling the array with a constant, the
// most a writer of this array can do, and (b) one std::mt19937_64 engine with
// std::uniform_real_distribution<double> per thread, each filling its share. The closing
// lines give the two throughput ratios and the thread count.
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t generator_count = 1 << 20;
constexpr std::int32_t draw_count = 64;
constexpr std::size_t element_count = std::size_t{generator_count} * draw_count;
constexpr std::size_t output_bytes = element_count * sizeof(double);

// The output array in device memory, touched once so that no run pays for its page faults,
// and the generators that fill it.
struct Workload {
  double* out = nullptr;
  Saru* states = nullptr;

  Workload() {
    hostcuda::cudaMalloc(&out, output_bytes);
    hostcuda::cudaMemset(out, 0, output_bytes);
    states = init_saru(generator_count, 20240601);
  }
  ~Workload() {
    finalize_saru(states);
    hostcuda::cudaFree(out);
  }
};

Workload& workload() {
  static Workload shared;
  return shared;
}

unsigned int threads() { return hostcuda::launch_thread_count(); }

// Runs fill(begin, end, worker) on `threads()` threads, each over its contiguous share.
template <typename Fill>
void run_shares(double* out, const Fill& fill) {
  const unsigned int workers = threads();
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (unsigned int w = 0; w < workers; ++w) {
    double* const begin = out + element_count * w / workers;
    double* const end = out + element_count * (w + 1) / workers;
    pool.emplace_back([=, &fill] { fill(begin, end, w); });
  }
}

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output_bytes));
}

void BM_saru_c2050(benchmark::State& state) {
  Workload& work = workload();
  for (auto _ : state) {
    gen_rand_saru_c2050(work.states, work.out, generator_count, draw_count);
    hostcuda::cudaDeviceSynchronize();
    benchmark::DoNotOptimize(work.out);
  }
  count_bytes(state);
}

void BM_fill_constant(benchmark::State& state) {
  double* const out = workload().out;
  for (auto _ : state) {
    run_shares(out, [](double* begin, double* end, unsigned int) { std::fill(begin, end, 0.5); });
    benchmark::DoNotOptimize(out);
  }
  count_bytes(state);
}

void BM_mt19937_64(benchmark::State& state) {
  double* const out = workload().out;
  for (auto _ : state) {
    run_shares(out, [](double* begin, double* end, unsigned int worker) {
      std::mt19937_64 engine(1234567 + worker);
      std::uniform_real_distribution<double> uniform(0.0, 1.0);
      std::generate(begin, end, [&] { return uniform(engine); });
    });
    benchmark::DoNotOptimize(out);
  }
  count_bytes(state);
}

BENCHMARK(BM_saru_c2050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_fill_constant)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mt19937_64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, keeping each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      seconds_[run.run_name.function_name] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    const auto saru = seconds_.find("BM_saru_c2050");
    const auto fill = seconds_.find("BM_fill_constant");
    const auto mt = seconds_.find("BM_mt19937_64");
    if (saru == seconds_.end() || fill == seconds_.end() || mt == seconds_.end()) return;
    std::printf("threads: %u\n", threads());
    std::printf("saru / constant fill throughput: %.3f (target >= 0.4)\n",
                fill->second / saru->second);
    std::printf("saru / mt19937_64 throughput: %.3f (target >= 2)\n", mt->second / saru->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
