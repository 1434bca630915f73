// The stand-in's launches: the runtime's configuration checks, every thread of the grid run
// once with its built-ins, the threads of a block in order on one worker, blocks spread over
// the pool, and launches from several host threads at once.
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace hostcuda;

std::uint64_t volume(dim3 extent) { return std::uint64_t{extent.x} * extent.y * extent.z; }

// Launches a grid whose threads only count themselves; returns the status and the count.
struct CountedLaunch {
  cudaError_t status;
  std::uint64_t threads_run;
};

CountedLaunch launch_counting(dim3 grid, dim3 block) {
  std::atomic<std::uint64_t> threads_run{0};
  const cudaError_t status = launch_blocks(grid, block, [&] {
    for_each_thread_of_block([&] { threads_run.fetch_add(1, std::memory_order_relaxed); });
  });
  return {status, threads_run.load()};
}

TEST(HostcudaLaunch, RefusesWhatTheRuntimeRefusesAndRunsNothing) {
  struct Case {
    dim3 grid, block;
  };
  const Case refused[] = {
      {dim3(0), dim3(32)},          {dim3(1, 0), dim3(32)},    {dim3(1, 1, 0), dim3(32)},
      {dim3(1), dim3(0)},           {dim3(1), dim3(1, 0)},     {dim3(1), dim3(1, 1, 0)},
      {dim3(1), dim3(1025)},        {dim3(1), dim3(1, 1025)},  {dim3(1), dim3(1, 1, 65)},
      {dim3(1), dim3(32, 33)},      {dim3(1), dim3(16, 8, 9)}, {dim3(2147483648u), dim3(1)},
      {dim3(0xFFFFFFFFu), dim3(1)}, {dim3(1, 65536), dim3(1)}, {dim3(1, 1, 65536), dim3(1)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::Message()
                 << "grid " << c.grid.x << 'x' << c.grid.y << 'x' << c.grid.z << ", block "
                 << c.block.x << 'x' << c.block.y << 'x' << c.block.z);
    cudaGetLastError();
    const CountedLaunch launch = launch_counting(c.grid, c.block);
    EXPECT_EQ(launch.status, cudaErrorInvalidConfiguration);
    EXPECT_EQ(launch.threads_run, 0u);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  }
  EXPECT_EQ(launch_blocks(dim3(1), dim3(1), nullptr, nullptr), cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST(HostcudaLaunch, AcceptsTheLimitsThemselves) {
  struct Case {
    dim3 grid, block;
  };
  const Case accepted[] = {{dim3(1), dim3(1024)},         {dim3(1), dim3(1, 1024)},
                           {dim3(1), dim3(1, 1, 64)},     {dim3(3), dim3(32, 32)},
                           {dim3(1, 65535), dim3(1)},     {dim3(1, 1, 65535), dim3(1)},
                           {dim3(7, 3, 2), dim3(4, 4, 4)}};
  for (const Case& c : accepted) {
    const CountedLaunch launch = launch_counting(c.grid, c.block);
    EXPECT_EQ(launch.status, cudaSuccess);
    EXPECT_EQ(launch.threads_run, volume(c.grid) * volume(c.block));
  }
  EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

struct Seen {
  uint3 block_index, thread_index;
  dim3 block_extent, grid_extent;
  int times = 0;
};

TEST(HostcudaLaunch, EveryThreadRunsOnceWithItsBuiltIns) {
  const dim3 grid(3, 2, 2);
  const dim3 block(4, 3, 2);
  std::vector<Seen> seen(volume(grid) * volume(block));
  launch_blocks(grid, block, [&] {
    for_each_thread_of_block([&] {
      const std::uint64_t block_number =
          (std::uint64_t{blockIdx.z} * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
      const std::uint64_t thread_number =
          (std::uint64_t{threadIdx.z} * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
      Seen& entry = seen[block_number * volume(blockDim) + thread_number];
      entry = {blockIdx, threadIdx, blockDim, gridDim, entry.times + 1};
    });
  });
  for (std::uint64_t n = 0; n < seen.size(); ++n) {
    const Seen& entry = seen[n];
    const std::uint64_t thread_number = n % volume(block);
    const std::uint64_t block_number = n / volume(block);
    ASSERT_EQ(entry.times, 1) << n;
    EXPECT_EQ(entry.thread_index.x, thread_number % 4);
    EXPECT_EQ(entry.thread_index.y, thread_number / 4 % 3);
    EXPECT_EQ(entry.thread_index.z, thread_number / 12);
    EXPECT_EQ(entry.block_index.x, block_number % 3);
    EXPECT_EQ(entry.block_index.y, block_number / 3 % 2);
    EXPECT_EQ(entry.block_index.z, block_number / 6);
    EXPECT_EQ(volume(entry.block_extent), volume(block));
    EXPECT_EQ(entry.block_extent.x, 4u);
    EXPECT_EQ(entry.grid_extent.x, 3u);
    EXPECT_EQ(entry.grid_extent.y, 2u);
  }
}

TEST(HostcudaLaunch, ThreadsOfABlockRunInOrderOnOneWorker) {
  constexpr unsigned int block_count = 200;
  constexpr unsigned int threads_per_block = 16;
  struct Step {
    std::thread::id worker;
    unsigned int thread;
  };
  std::vector<std::vector<Step>> steps(block_count);
  launch_blocks(dim3(block_count), dim3(threads_per_block), [&] {
    for_each_thread_of_block([&] {
      steps[blockIdx.x].push_back({std::this_thread::get_id(), threadIdx.x});
    });
  });
  for (unsigned int b = 0; b < block_count; ++b) {
    ASSERT_EQ(steps[b].size(), threads_per_block) << "block " << b;
    for (unsigned int t = 0; t < threads_per_block; ++t) {
      EXPECT_EQ(steps[b][t].thread, t) << "block " << b;
      EXPECT_EQ(steps[b][t].worker, steps[b][0].worker) << "block " << b;
    }
  }
}

// A first block long enough to show that the launch is worth every launch thread, then as many
// blocks as launch threads, each waiting until all are running at once: only a pool that really
// runs them side by side lets them all through.
TEST(HostcudaLaunch, LongBlocksRunSideBySideOnEveryLaunchThread) {
  const unsigned int threads = launch_thread_count();
  std::atomic<unsigned int> arrived{0};
  std::atomic<unsigned int> met{0};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  launch_blocks(dim3(1 + threads), dim3(1), [&] {
    if (blockIdx.x == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return;
    }
    arrived.fetch_add(1);
    while (arrived.load() < threads && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    if (arrived.load() == threads) met.fetch_add(1);
  });
  EXPECT_EQ(met.load(), threads);
}

// Work of a block: `steps` rounds of a loop that the compiler cannot drop.
void busy(unsigned int steps) {
  for (unsigned int step = 0; step < steps; ++step) asm volatile("" ::: "memory");
}

// However a launch's blocks are spread (all on the launching thread, shared from the first
// block on, shared only once later blocks prove costly, in chunks of any size), every block
// runs exactly once with its own index.
TEST(HostcudaLaunch, EveryBlockRunsOnceHoweverTheCostIsSpread) {
  struct Case {
    const char* cost;
    unsigned int block_count;
    unsigned int (*steps)(unsigned int block, unsigned int block_count);
  };
  const Case cases[] = {
      {"none", 1, [](unsigned int, unsigned int) { return 0u; }},
      {"none", 2, [](unsigned int, unsigned int) { return 0u; }},
      {"none", 100000, [](unsigned int, unsigned int) { return 0u; }},
      {"even", 3, [](unsigned int, unsigned int) { return 200000u; }},
      {"even", 4097, [](unsigned int, unsigned int) { return 2000u; }},
      {"rising", 5000, [](unsigned int b, unsigned int n) { return b < n / 2 ? 0u : 5000u; }},
      {"falling", 5000, [](unsigned int b, unsigned int n) { return b < n / 2 ? 5000u : 0u; }},
      {"one costly block", 999,
       [](unsigned int b, unsigned int) { return b == 500 ? 2000000u : 10u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.block_count << " blocks, cost " << c.cost);
    std::vector<std::atomic<unsigned int>> runs(c.block_count);
    launch_blocks(dim3(c.block_count), dim3(1), [&] {
      busy(c.steps(blockIdx.x, c.block_count));
      runs[blockIdx.x].fetch_add(1, std::memory_order_relaxed);
    });
    for (unsigned int b = 0; b < c.block_count; ++b) ASSERT_EQ(runs[b].load(), 1u) << "block " << b;
  }
}

// Host threads that launch at once get what each gets alone.
TEST(HostcudaLaunch, ConcurrentLaunchesFromHostThreadsStayApart) {
  constexpr int host_thread_count = 4;
  constexpr int launch_count = 25;
  constexpr unsigned int block_count = 37;
  constexpr unsigned int threads_per_block = 64;
  std::vector<std::vector<std::uint32_t>> results(
      host_thread_count, std::vector<std::uint32_t>(block_count * threads_per_block));
  {
    std::vector<std::jthread> host_threads;
    for (int h = 0; h < host_thread_count; ++h) {
      host_threads.emplace_back([&results, h] {
        std::vector<std::uint32_t>& out = results[static_cast<std::size_t>(h)];
        for (int launch = 0; launch < launch_count; ++launch) {
          launch_blocks(dim3(block_count), dim3(threads_per_block), [&] {
            for_each_thread_of_block([&] {
              out[blockIdx.x * blockDim.x + threadIdx.x] += blockIdx.x * 1000u + threadIdx.x + h;
            });
          });
        }
      });
    }
  }
  for (int h = 0; h < host_thread_count; ++h) {
    for (unsigned int i = 0; i < block_count * threads_per_block; ++i) {
      const std::uint32_t once =
          i / threads_per_block * 1000u + i % threads_per_block + static_cast<unsigned>(h);
      ASSERT_EQ(results[static_cast<std::size_t>(h)][i], once * launch_count)
          << "host thread " << h << ", element " << i;
    }
  }
}

// Host threads that launch at once, some launches small enough to stay on their own thread and
// some large enough to be shared, each get what they get alone.
TEST(HostcudaLaunch, ConcurrentSharedAndUnsharedLaunchesStayApart) {
  struct Shape {
    unsigned int block_count;
    unsigned int steps;  // work of each block
  };
  const Shape shapes[] = {{1, 0}, {37, 0}, {3000, 1000}, {16, 300000}, {500, 0}, {2000, 5000}};
  constexpr int launch_count = 6;
  std::vector<std::vector<std::uint32_t>> sums(std::size(shapes));
  {
    std::vector<std::jthread> host_threads;
    for (std::size_t h = 0; h < std::size(shapes); ++h) {
      host_threads.emplace_back([&sums, shape = shapes[h], h] {
        std::vector<std::uint32_t>& sum = sums[h];
        sum.assign(shape.block_count, 0);
        for (int launch = 1; launch <= launch_count; ++launch) {
          launch_blocks(dim3(shape.block_count), dim3(1), [&] {
            busy(shape.steps);
            sum[blockIdx.x] += blockIdx.x * std::uint32_t(launch);
          });
        }
      });
    }
  }
  constexpr std::uint32_t launch_number_sum = launch_count * (launch_count + 1) / 2;
  for (std::size_t h = 0; h < std::size(shapes); ++h) {
    for (std::uint32_t b = 0; b < shapes[h].block_count; ++b) {
      ASSERT_EQ(sums[h][b], b * launch_number_sum) << "host thread " << h << ", block " << b;
    }
  }
}

// Touched memory must lie inside one live allocation, from its start to its end; a refused
// configuration is reported before the memory is looked at, as on a device.
TEST(HostcudaLaunch, TouchedMemoryOutsideTheAllocationsRunsNothing) {
  void* memory = nullptr;
  ASSERT_EQ(cudaMalloc(&memory, 256), cudaSuccess);
  char* const start = static_cast<char*>(memory);
  char on_host[16];
  struct Case {
    const char* what;
    DeviceRange range;
    cudaError_t status;
  };
  const Case cases[] = {
      {"the whole allocation", {start, 256}, cudaSuccess},
      {"its last byte", {start + 255, 1}, cudaSuccess},
      {"nothing at all", {nullptr, 0}, cudaSuccess},
      {"one byte past its end", {start + 1, 256}, cudaErrorIllegalAddress},
      {"host memory", {on_host, sizeof on_host}, cudaErrorIllegalAddress},
      {"a null start", {nullptr, 8}, cudaErrorIllegalAddress},
  };
  for (const Case& c : cases) {
    std::atomic<int> blocks_run{0};
    cudaGetLastError();
    const DeviceRange touched[] = {{start, 8}, c.range};
    EXPECT_EQ(launch_blocks(
                  dim3(4), dim3(1), [&] { ++blocks_run; }, touched),
              c.status)
        << c.what;
    EXPECT_EQ(blocks_run.load(), c.status == cudaSuccess ? 4 : 0) << c.what;
    EXPECT_EQ(cudaGetLastError(), c.status) << c.what;
  }
  const DeviceRange outside[] = {{on_host, 1}};
  EXPECT_EQ(launch_blocks(
                dim3(0), dim3(1), [] {}, outside),
            cudaErrorInvalidConfiguration);
  cudaGetLastError();
  cudaFree(memory);
  const DeviceRange freed[] = {{start, 8}};
  EXPECT_EQ(launch_blocks(
                dim3(1), dim3(1), [] {}, freed),
            cudaErrorIllegalAddress);
  cudaGetLastError();
}

}  // namespace
