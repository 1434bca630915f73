// libdevmem's calls on whatever runs the libraries' kernels: the host stand-in in the host
// build, the device in the CUDA build (each test skipped without one). Memory is allocated,
// cleared, copied both ways and freed; draws land in it; the current device is set; and a
// failed call's error is returned, left as the last error and cleared by reading it.
#include "devmem/devmem.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "gpurng/gpurng.h"
#include "gpurng/saru.h"
#include "tests/support/gpu_runtime.h"

namespace {

// Reading the last error also clears it, so the reads before and after each test keep an error
// left by one test from being taken for another's. The tests can therefore check the last error
// for an exact value, in whatever order they run.
class DevmemCalls : public testing::Test {
 protected:
  void SetUp() override {
    OCC_TEST_REQUIRE_GPU();
    devmem_last_error();
  }
  void TearDown() override { devmem_last_error(); }
};

TEST_F(DevmemCalls, MemoryIsAllocatedClearedCopiedBothWaysAndFreed) {
  constexpr std::int64_t count = 1000;
  constexpr std::int64_t bytes = count * sizeof(std::int64_t);
  void* device = devmem_alloc(bytes);
  ASSERT_NE(device, nullptr);
  // Starts at -1 so that the zeros expected below can only have come from the cleared device
  // memory.
  std::vector<std::int64_t> host(count, -1);
  EXPECT_EQ(devmem_clear(device, bytes), 0);
  EXPECT_EQ(devmem_copy_to_host(host.data(), device, bytes), 0);
  EXPECT_EQ(host, std::vector<std::int64_t>(count, 0));
  std::vector<std::int64_t> pattern(count);
  // Gives -7, -6, -3, 2 and so on up to 997994 for i = 999. No value repeats, so an entry copied
  // to the wrong place shows, and the negative ones also fill the high bytes.
  for (std::int64_t i = 0; i < count; ++i) pattern[i] = i * i - 7;
  EXPECT_EQ(devmem_copy_to_device(device, pattern.data(), bytes), 0);
  EXPECT_EQ(devmem_synchronize(), 0);
  EXPECT_EQ(devmem_copy_to_host(host.data(), device, bytes), 0);
  EXPECT_EQ(host, pattern);
  EXPECT_EQ(devmem_free(device), 0);
  // Freeing null succeeds and, as the next line checks, leaves no error behind.
  EXPECT_EQ(devmem_free(nullptr), 0);
  EXPECT_EQ(devmem_last_error(), 0);
}

TEST_F(DevmemCalls, DrawsLandInItsMemory) {
  constexpr std::int32_t count = 8;
  constexpr std::int32_t draws = 3;
  Saru* states = init_saru(count, 0);
  auto* out = static_cast<double*>(devmem_alloc(count * draws * sizeof(double)));
  ASSERT_NE(states, nullptr);
  ASSERT_NE(out, nullptr);
  gen_rand_saru_c2050(states, out, count, draws);
  std::vector<double> host(count * draws);
  ASSERT_EQ(devmem_copy_to_host(host.data(), out, count * draws * sizeof(double)), 0);
  // Generator i is seeded with (i, seed), so this host record repeats generator 0 of the records
  // made above with seed 0.
  Saru generator_0(0, 0);
  // The array holds one row of `count` values per draw, so generator 0's three draws are at 0, 8
  // and 16. They are compared as bit patterns, so even a difference in the last bit fails.
  for (std::int32_t k = 0; k < draws; ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(host[k * count]),
              std::bit_cast<std::uint64_t>(generator_0.draw_double()))
        << "draw " << k;
  EXPECT_EQ(devmem_free(out), 0);
  EXPECT_EQ(finalize_saru(states), 0);
}

TEST_F(DevmemCalls, EveryCountedDeviceIsSetAndNoOtherOrdinal) {
  std::int32_t count = 0;
  ASSERT_EQ(devmem_device_count(&count), 0);
  ASSERT_GE(count, 1);
  // Counts down so that device 0 is the last one set; with two devices the order is 1, then 0.
  for (std::int32_t device = count - 1; device >= 0; --device)
    EXPECT_EQ(devmem_set_device(device), 0) << device;
  // The nearest ordinals outside the valid range, one past the last device and one before the
  // first.
  for (const std::int32_t device : {count, -1}) {
    EXPECT_EQ(devmem_set_device(device), cudaErrorInvalidDevice) << device;
    EXPECT_EQ(devmem_last_error(), cudaErrorInvalidDevice) << device;
  }
  // Device 0 is current again, where the allocation goes.
  void* memory = devmem_alloc(64);
  EXPECT_NE(memory, nullptr);
  EXPECT_EQ(devmem_free(memory), 0);
}

TEST_F(DevmemCalls, AFailedCallsErrorIsTheLastUntilRead) {
  void* device = devmem_alloc(64);
  ASSERT_NE(device, nullptr);
  char host[64] = {};
  struct Case {
    const char* call;
    std::int32_t status;
  };
  // The entries are evaluated in order. An allocation reports failure only by returning null, so
  // its error is read at once, which also clears it; an allocation that succeeded would record 0
  // and fail the check below. The last three calls return their status and leave the error unread,
  // so it is still there after the loop.
  const Case cases[] = {
      {"allocation of no bytes", devmem_alloc(0) == nullptr ? devmem_last_error() : 0},
      {"allocation of a negative size", devmem_alloc(-1) == nullptr ? devmem_last_error() : 0},
      {"allocation of the most negative size",
       devmem_alloc(INT64_MIN) == nullptr ? devmem_last_error() : 0},
      {"clear of a negative size", devmem_clear(device, -1)},
      {"copy to the host of a negative size", devmem_copy_to_host(host, device, -8)},
      {"copy to the device of a negative size", devmem_copy_to_device(device, host, -8)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, cudaErrorInvalidValue) << c.call;
  EXPECT_EQ(devmem_last_error(), cudaErrorInvalidValue);
  EXPECT_EQ(devmem_last_error(), 0) << "reading the last error clears it";
  EXPECT_EQ(devmem_free(device), 0);
}

}  // namespace
