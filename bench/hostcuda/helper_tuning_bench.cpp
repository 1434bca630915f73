// What the helper tuning wins: launches of one kind run with the pool's tuning on (the
// default) against the same launches with every helper always asked, side by side in one run,
// on a memory-bound kernel (out = 2 in + 1 over arrays larger than the caches, and over arrays
// that fit in them) and on the draw kernel (gen_rand_saru_c2050, 2^16 generators x 64 draws).
// Each tuned benchmark first runs its kind through the tuning's trials. The closing lines give
// the throughput of the tuned launches over that of the untuned ones.
#include "bench/support/ratio_reporter.h"
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned int block_threads = 256;
constexpr std::int32_t generator_count = 1 << 16;
constexpr std::int32_t draw_count = 64;
// More launches than the tuning's trials take, run before a tuned benchmark is timed.
constexpr int warm_up_launches = 40;

// Device arrays of `count` doubles, written once so that no launch pays for page faults.
struct Arrays {
  std::size_t count;
  double* in = nullptr;
  double* out = nullptr;

  explicit Arrays(std::size_t elements) : count(elements) {
    hostcuda::cudaMalloc(&in, count * sizeof(double));
    hostcuda::cudaMalloc(&out, count * sizeof(double));
    hostcuda::cudaMemset(in, 0, count * sizeof(double));
    hostcuda::cudaMemset(out, 0, count * sizeof(double));
  }
  ~Arrays() {
    hostcuda::cudaFree(in);
    hostcuda::cudaFree(out);
  }
};

void scale_and_shift(const Arrays& arrays) {
  const double* const in = arrays.in;
  double* const out = arrays.out;
  hostcuda::launch_blocks(hostcuda::dim3(static_cast<unsigned int>(arrays.count / block_threads)),
                          hostcuda::dim3(block_threads), [in, out] {
                            const std::size_t first =
                                std::size_t{hostcuda::blockIdx.x} * block_threads;
                            hostcuda::for_each_thread_of_block([&] {
                              const std::size_t i = first + hostcuda::threadIdx.x;
                              out[i] = 2 * in[i] + 1;
                            });
                          });
}

// The draw kernel's records and output.
struct Draws {
  Saru* states = init_saru(generator_count, 20240601);
  double* out = nullptr;

  Draws() {
    const std::size_t bytes = std::size_t{generator_count} * draw_count * sizeof(double);
    hostcuda::cudaMalloc(&out, bytes);
    hostcuda::cudaMemset(out, 0, bytes);
  }
  ~Draws() {
    finalize_saru(states);
    hostcuda::cudaFree(out);
  }
};

void draw(const Draws& draws) {
  gen_rand_saru_c2050(draws.states, draws.out, generator_count, draw_count);
}

// Times `launch` with the tuning on or off; a tuned run first lets the tuning settle.
template <typename Launch>
void time_launches(benchmark::State& state, bool tuned, const Launch& launch) {
  hostcuda::set_helper_tuning(tuned);
  if (tuned) {
    for (int i = 0; i < warm_up_launches; ++i) launch();
  }
  for (auto _ : state) launch();
  hostcuda::set_helper_tuning(true);
}

void BM_memory(benchmark::State& state, std::size_t elements, bool tuned) {
  const Arrays arrays(elements);
  time_launches(state, tuned, [&] { scale_and_shift(arrays); });
}

void BM_draw(benchmark::State& state, bool tuned) {
  const Draws draws;
  time_launches(state, tuned, [&] { draw(draws); });
}

// Arrays of 2^16 doubles (in the caches), 2^20 and 2^24 (beyond them).
constexpr std::size_t memory_sizes[] = {1 << 16, 1 << 20, 1 << 24};

std::string memory_name(std::size_t elements, bool tuned) {
  return std::string(tuned ? "BM_memory_tuned/" : "BM_memory_all_helpers/") +
         std::to_string(elements);
}

constexpr const char* draw_name(bool tuned) {
  return tuned ? "BM_draw_tuned" : "BM_draw_all_helpers";
}

void register_benchmarks() {
  for (const std::size_t elements : memory_sizes) {
    for (const bool tuned : {false, true}) {
      benchmark::RegisterBenchmark(memory_name(elements, tuned).c_str(), BM_memory, elements, tuned)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  for (const bool tuned : {false, true}) {
    benchmark::RegisterBenchmark(draw_name(tuned), BM_draw, tuned)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
}

void print_ratios(const bench_support::RatioReporter& reporter) {
  std::printf("launch threads: %u\n", hostcuda::launch_thread_count());
  for (const std::size_t elements : memory_sizes) {
    if (const auto ratio =
            reporter.throughput_ratio(memory_name(elements, true), memory_name(elements, false))) {
      std::printf("memory-bound, %zu doubles: tuned / all helpers throughput: %.3f\n", elements,
                  *ratio);
    }
  }
  if (const auto ratio = reporter.throughput_ratio(draw_name(true), draw_name(false))) {
    std::printf("draws, 2^16 x 64: tuned / all helpers throughput: %.3f\n", *ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_benchmarks();
  return bench_support::run_with_ratios(argc, argv, print_ratios);
}
