// gen_rand_saru_c2050 on the host backend against two baselines over the same 512 MiB of
// doubles, all on the same number of threads: (a) filling the array with a constant, the
// most a writer of this array can do, and (b) one std::mt19937_64 engine with
// std::uniform_real_distribution<double> per thread, each filling its share. The closing
// lines give the two throughput ratios and the thread count.
#include "bench/support/ratio_reporter.h"
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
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

void print_ratios(const bench_support::RatioReporter& reporter) {
  const auto over_fill = reporter.throughput_ratio("BM_saru_c2050", "BM_fill_constant");
  const auto over_mt = reporter.throughput_ratio("BM_saru_c2050", "BM_mt19937_64");
  if (!over_fill || !over_mt) return;
  std::printf("threads: %u\n", threads());
  std::printf("saru / constant fill throughput: %.3f (target >= 0.4)\n", *over_fill);
  std::printf("saru / mt19937_64 throughput: %.3f (target >= 2)\n", *over_mt);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_ratios(argc, argv, print_ratios); }
