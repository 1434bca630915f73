// libgpurng on the host backend driven from several host threads at once. Each thread keeps
// its own record arrays, seeds them, draws from them through both draw calls and frees them;
// the arrays of every thread must end exactly as when the threads run one after another.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <thread>
#include <vector>

#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

namespace {

using namespace hostcuda;

// The work of one host thread: its generator count (not a multiple of either block size, and
// of different sizes, so that launches of one block and of many run side by side), its seed
// and the draws of each of its calls.
struct Workload {
  std::int32_t count;
  std::int32_t seed;
  std::vector<std::int32_t> draws_per_call;
};

const Workload workloads[] = {
    {1, 7, {5, 1, 3}},       {191, -1, {2, 2}},      {193, 0, {1, 4, 1}},
    {5000, 12345, {3, 2}},   {257, 2147483647, {6}}, {20000, -2147483647 - 1, {1, 1, 2}},
    {64, 42, {9, 0, -3, 1}}, {1000, 42, {2, 3}},
};

// What a thread leaves: the bits of every double that its calls stored, call after call.
using Drawn = std::vector<std::uint64_t>;

Drawn run_workload(const Workload& work) {
  Drawn drawn;
  // Two record arrays at once, seeded alike, drawn through the two calls in turn: each
  // call of one array meets calls of the other thread's arrays in the pool.
  Saru* const first = init_saru(work.count, work.seed);
  Saru* const second = init_saru(work.count, work.seed);
  for (std::size_t call = 0; call < work.draws_per_call.size(); ++call) {
    const std::int32_t draws = work.draws_per_call[call];
    const std::size_t elements =
        draws > 0 ? static_cast<std::size_t>(work.count) * static_cast<std::size_t>(draws) : 0;
    for (Saru* const states : {first, second}) {
      double* out = nullptr;
      if (elements > 0) {
        EXPECT_EQ(cudaMalloc(&out, elements * sizeof(double)), cudaSuccess);
      }
      const bool c2050 = (call % 2 == 0) == (states == first);
      (c2050 ? gen_rand_saru_c2050 : gen_rand_saru_c1060)(states, out, work.count, draws);
      std::vector<double> host(elements);
      if (elements > 0) {
        EXPECT_EQ(cudaMemcpy(host.data(), out, elements * sizeof(double), cudaMemcpyDeviceToHost),
                  cudaSuccess);
      }
      for (const double value : host) drawn.push_back(std::bit_cast<std::uint64_t>(value));
      EXPECT_EQ(cudaFree(out), cudaSuccess);
    }
  }
  EXPECT_EQ(finalize_saru(first), 0);
  EXPECT_EQ(finalize_saru(second), 0);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  return drawn;
}

TEST(HostThreads, DrawingAtOnceGivesExactlyWhatRunningOneAfterAnotherGives) {
  std::vector<Drawn> one_after_another;
  for (const Workload& work : workloads) one_after_another.push_back(run_workload(work));

  constexpr int rounds = 3;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Drawn> at_once(std::size(workloads));
    {
      std::vector<std::jthread> threads;
      for (std::size_t t = 0; t < std::size(workloads); ++t)
        threads.emplace_back([&, t] { at_once[t] = run_workload(workloads[t]); });
    }
    for (std::size_t t = 0; t < std::size(workloads); ++t)
      EXPECT_EQ(at_once[t], one_after_another[t]) << "host thread " << t << ", round " << round;
  }
}

}  // namespace
