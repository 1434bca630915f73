// The default stream of each device: launches on different devices run side by side, and the
// calls that the runtime orders after a device's launches (cudaFree, cudaMemcpy, cudaMemset,
// cudaDeviceSynchronize) wait for a launch that another host thread is running.
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace hostcuda;
using Clock = std::chrono::steady_clock;

// The device table lists two devices; it is read at the first call, after this.
const bool two_devices =
    setenv("HOSTCUDA_DEVICES", "9999.9999,4,1000000,first;9999.9999,4,1000000,second", 1) == 0;

// Waits up to ten seconds for `flag`; whether it came.
bool wait_for(const std::atomic<bool>& flag) {
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!flag.load()) {
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Each thread's launch on its own device waits inside its block for the other's launch to
// start: both see the other only if the two run at once.
TEST(HostcudaStreams, LaunchesOnDifferentDevicesRunSideBySide) {
  ASSERT_TRUE(two_devices);
  std::atomic<bool> started[2] = {false, false};
  bool saw_the_other[2] = {false, false};
  {
    std::vector<std::jthread> threads;
    for (int device = 0; device < 2; ++device) {
      threads.emplace_back([&, device] {
        ASSERT_EQ(cudaSetDevice(device), cudaSuccess);
        EXPECT_EQ(launch_blocks(dim3(1), dim3(1),
                                [&] {
                                  started[device].store(true);
                                  saw_the_other[device] = wait_for(started[1 - device]);
                                }),
                  cudaSuccess);
      });
    }
  }
  EXPECT_TRUE(saw_the_other[0]);
  EXPECT_TRUE(saw_the_other[1]);
}

// A long launch writes device memory on another thread while `call` runs on this one: the
// call returns only after the launch's last block, whichever device that launch is on for
// cudaFree, on the current device for the calls that follow the device's stream.
TEST(HostcudaStreams, CallsAfterTheLaunchesWaitForALaunchOnAnotherThread) {
  constexpr unsigned int blocks = 64;
  constexpr std::size_t bytes = 4096;
  struct Case {
    const char* call;
    int launch_device;
    std::function<void(void* memory)> run;
    bool frees;
  };
  static char host[bytes];
  const Case cases[] = {
      {"cudaFree", 0, [](void* memory) { EXPECT_EQ(cudaFree(memory), cudaSuccess); }, true},
      {"cudaFree", 1, [](void* memory) { EXPECT_EQ(cudaFree(memory), cudaSuccess); }, true},
      {"cudaMemcpy", 0,
       [](void* memory) {
         EXPECT_EQ(cudaMemcpy(host, memory, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
       },
       false},
      {"cudaMemset", 0, [](void* memory) { EXPECT_EQ(cudaMemset(memory, 0, bytes), cudaSuccess); },
       false},
      {"cudaDeviceSynchronize", 0, [](void*) { EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << " during a launch on device " << c.launch_device);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    unsigned char* memory = nullptr;
    ASSERT_EQ(cudaMalloc(&memory, bytes), cudaSuccess);
    std::atomic<bool> running{false};
    std::atomic<unsigned int> blocks_done{0};
    std::jthread launcher([&] {
      ASSERT_EQ(cudaSetDevice(c.launch_device), cudaSuccess);
      const auto write_slowly = [&] {
        running.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        memory[blockIdx.x] = 1;
        blocks_done.fetch_add(1);
      };
      EXPECT_EQ(launch_blocks(dim3(blocks), dim3(1), write_slowly), cudaSuccess);
    });
    ASSERT_TRUE(wait_for(running));
    c.run(memory);
    EXPECT_EQ(blocks_done.load(), blocks);
    launcher.join();
    if (!c.frees) {
      EXPECT_EQ(cudaFree(memory), cudaSuccess);
    }
  }
}

}  // namespace
