// The exports of libgpurng on the host stand-in, where the stand-in can tell more than a device
// does: the exact size of the allocation, and the runtime's status after the calls that seed
// no generator. Every record is compared with the per-thread rule run directly on the host.
// The draws, which a device checks the same way, are in draw_test.cpp.
#include "gpurng/gpurng.h"
#include "gpurng/saru.h"
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/gpurng/device_arrays.h"
#include "tests/gpurng/host_reference.h"

namespace {

using namespace hostcuda;
using gpurng_test::expect_same_records;
using gpurng_test::Generators;
using gpurng_test::seeded;

TEST(GpurngInit, SeedsEveryGeneratorFromItsIndexAndTheSeed) {
  struct Case {
    std::int32_t count, seed;
    std::uint32_t seed_word;
  };
  const Case cases[] = {{1, 0, 0},
                        {192, 12345, 12345},
                        {193, 7, 7},
                        {1000, -1, 0xFFFFFFFFu},
                        {300, std::numeric_limits<std::int32_t>::min(), 0x80000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "init_saru(" << c.count << ", " << c.seed << ")");
    const Generators generators(c.count, c.seed);
    expect_same_records(generators.records(), seeded(c.count, c.seed_word));
    // The allocation holds exactly `count` records.
    Saru beyond;
    EXPECT_EQ(cudaMemcpy(&beyond, generators.get() + c.count, sizeof(Saru), cudaMemcpyDeviceToHost),
              cudaErrorInvalidValue);
    cudaGetLastError();
  }
}

TEST(GpurngInit, WithoutGeneratorsReturnsNullAndLaunchesNothing) {
  struct Case {
    std::int32_t count;
    cudaError_t error;  // a refused launch, or no launch at all after a failed allocation
  };
  const Case cases[] = {{0, cudaErrorInvalidConfiguration},
                        {-1, cudaErrorMemoryAllocation},
                        {std::numeric_limits<std::int32_t>::min(), cudaErrorMemoryAllocation}};
  for (const Case& c : cases) {
    cudaGetLastError();
    EXPECT_EQ(init_saru(c.count, 0), nullptr) << c.count;
    EXPECT_EQ(cudaGetLastError(), c.error) << c.count;
  }
}

TEST(GpurngFinalize, ReturnsTheStatusOfTheRelease) {
  Saru* states = init_saru(10, 0);
  EXPECT_EQ(finalize_saru(states), 0);
  EXPECT_EQ(finalize_saru(states), static_cast<std::int32_t>(cudaErrorInvalidDevicePointer));
  EXPECT_EQ(finalize_saru(nullptr), 0);
  cudaGetLastError();
}

}  // namespace
