// The stand-in's device memory: allocation, checked copies and sets, and the last error of
// each host thread.
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace hostcuda;

// Clears this thread's last error before and after each test.
class HostcudaMemory : public testing::Test {
 protected:
  // The last error outlives a test because the tests share one thread, and some of them expect
  // cudaSuccess from a peek; reading it with cudaGetLastError is what resets it.
  void SetUp() override { cudaGetLastError(); }
  void TearDown() override { cudaGetLastError(); }
};

TEST_F(HostcudaMemory, AllocationsAreAlignedAndReleased) {
  // None of these sizes is a multiple of 64 (100000 leaves 32), so the alignment checked below
  // cannot come from the size alone.
  for (const std::size_t size : {std::size_t{1}, std::size_t{8}, std::size_t{100000}}) {
    void* memory = nullptr;
    ASSERT_EQ(cudaMalloc(&memory, size), cudaSuccess);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 64, 0u) << size;
    EXPECT_EQ(cudaFree(memory), cudaSuccess);
  }
  // A later success does not erase an earlier error, so one peek here covers every call of the
  // loop.
  EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

TEST_F(HostcudaMemory, EmptyAndImpossibleAllocations) {
  // The pointer starts as its own address, which is not null, so a null afterwards shows that
  // cudaMalloc wrote it.
  void* memory = &memory;
  EXPECT_EQ(cudaMalloc(&memory, 0), cudaSuccess);
  EXPECT_EQ(memory, nullptr);
  memory = &memory;
  // The largest size_t also catches unchecked rounding: raised to a multiple of 64 it would wrap
  // to 0 and look like an empty request.
  EXPECT_EQ(cudaMalloc(&memory, std::numeric_limits<std::size_t>::max()),
            cudaErrorMemoryAllocation);
  EXPECT_EQ(memory, nullptr);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  // The cast picks the void** form, since cudaMalloc also takes pointers to typed pointers.
  EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 8), cudaErrorInvalidValue);
}

TEST_F(HostcudaMemory, FreeAcceptsOnlyLiveAllocations) {
  void* memory = nullptr;
  ASSERT_EQ(cudaMalloc(&memory, 64), cudaSuccess);
  // A pointer 8 bytes into the block is refused and the block stays live, which the successful
  // free that follows relies on.
  EXPECT_EQ(cudaFree(static_cast<char*>(memory) + 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(memory), cudaSuccess);
  // No allocation may come between the two frees: it could reuse the address and make this one
  // valid.
  EXPECT_EQ(cudaFree(memory), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  // The error is that of the second free; freeing null succeeded without clearing it.
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

TEST_F(HostcudaMemory, CopiesAndSetsMoveTheBytes) {
  std::vector<std::int32_t> source(100);
  std::iota(source.begin(), source.end(), -50);
  std::int32_t* first = nullptr;
  std::int32_t* second = nullptr;
  ASSERT_EQ(cudaMalloc(&first, 400), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&second, 400), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(first, source.data(), 400, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(second, first, 400, cudaMemcpyDeviceToDevice), cudaSuccess);
  std::vector<std::int32_t> back(100);
  EXPECT_EQ(cudaMemcpy(back.data(), second, 400, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, source);

  // The offset counts elements and the length counts bytes: 8 bytes from element 10 cover elements
  // 10 and 11, and four 0xFF bytes read as -1.
  EXPECT_EQ(cudaMemset(second + 10, 0xFF, 8), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(back.data(), second, 400, cudaMemcpyDefault), cudaSuccess);
  source[10] = source[11] = -1;
  EXPECT_EQ(back, source);
  cudaFree(first);
  cudaFree(second);
}

// A copy or set that runs past its allocation, or names host memory as device memory, is
// refused and changes nothing.
TEST_F(HostcudaMemory, CopiesAndSetsStayWithinOneAllocation) {
  std::vector<char> host(64, 'h');
  char* device = nullptr;
  ASSERT_EQ(cudaMalloc(&device, 32), cudaSuccess);
  ASSERT_EQ(cudaMemset(device, 'd', 32), cudaSuccess);
  struct Case {
    const char* what;
    cudaError_t (*call)(char* device, char* host);
  };
  // Both the copy to the device and the set start inside the 32 bytes and end at byte 33, so
  // checking the start alone would let them through.
  const Case cases[] = {
      {"to the device past the end",
       [](char* d, char* h) { return cudaMemcpy(d + 16, h, 17, cudaMemcpyHostToDevice); }},
      {"from the device past the end",
       [](char* d, char* h) { return cudaMemcpy(h, d, 33, cudaMemcpyDeviceToHost); }},
      {"host memory named as device memory",
       [](char*, char* h) { return cudaMemcpy(h, h + 32, 8, cudaMemcpyDeviceToHost); }},
      {"set past the end", [](char* d, char*) { return cudaMemset(d + 1, 0, 32); }},
      {"set of host memory", [](char*, char* h) { return cudaMemset(h, 0, 1); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(device, host.data()), cudaErrorInvalidValue) << c.what;
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << c.what;
  }
  // Both ranges are valid for 8 bytes, leaving the direction, 9, as the only reason to refuse.
  EXPECT_EQ(cudaMemcpy(host.data(), device, 8, static_cast<cudaMemcpyKind>(9)),
            cudaErrorInvalidMemcpyDirection);
  EXPECT_EQ(host, std::vector<char>(64, 'h'));
  // The device's bytes can be seen only through a copy back, which also shows that the refusals
  // left the allocation usable.
  std::vector<char> back(32);
  ASSERT_EQ(cudaMemcpy(back.data(), device, 32, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(back, std::vector<char>(32, 'd'));
  cudaFree(device);
}

TEST_F(HostcudaMemory, LastErrorIsKeptPerHostThreadUntilRead) {
  int host_variable = 0;
  // This error is set before the other thread starts, so that thread's clean first peek shows that
  // it inherits nothing.
  EXPECT_EQ(cudaFree(&host_variable), cudaErrorInvalidValue);
  std::thread([] {
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    void* memory = nullptr;
    cudaMalloc(&memory, std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorMemoryAllocation);
  }).join();
  // The other thread has ended with a different error pending, and this thread's is unchanged; the
  // peek leaves it for the next read, which resets it.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

}  // namespace
