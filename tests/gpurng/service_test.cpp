// The exports of libgpurng on the host stand-in, where the stand-in can tell more than a device
// does: the exact size of the allocation, and the runtime's status after the calls that seed
// no generator. Every record is compared with the per-thread rule run directly on the host.
// The draws, which a device checks the same way, are in draw_test.cpp.
#include "gpurng/gpurng.h"
#include "gpurng/saru.h"
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/gpurng/device_arrays.h"
#include "tests/gpurng/host_reference.h"

namespace {

using namespace hostcuda;
using gpurng_test::DeviceDoubles;
using gpurng_test::expect_same_records;
using gpurng_test::Generators;
using gpurng_test::seeded;
using gpurng_test::unwritten_bits;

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

TEST(GpurngInit, RangesOutsideTheGeneratorsAreRefusedWithTheInvalidValueError) {
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t first, count;
  };
  const Case cases[] = {{0, 0},   {0, -1},      {0, min}, {-1, 1},   {min, 10},
                        {max, 1}, {max - 1, 2}, {1, max}, {max, max}};
  for (const Case& c : cases) {
    cudaGetLastError();
    EXPECT_EQ(init_saru_from(c.first, c.count, 0), nullptr) << c.first << ", " << c.count;
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << c.first << ", " << c.count;
  }
  for (const std::int32_t count : {0, -1, min}) {
    EXPECT_EQ(init_saru(count, 0), nullptr) << count;
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << count;
  }
}

TEST(GpurngFinalize, ReturnsTheStatusOfTheRelease) {
  Saru* states = init_saru(10, 0);
  EXPECT_EQ(finalize_saru(states), 0);
  EXPECT_EQ(finalize_saru(states), static_cast<std::int32_t>(hostcuda::cudaErrorInvalidValue));
  EXPECT_EQ(finalize_saru(nullptr), 0);
  cudaGetLastError();
}

// Memory that a device would fault on: the stand-in runs nothing and leaves the
// illegal-address error, and neither the records nor any output change.
TEST(GpurngStandIn, DrawsOutsideTheLiveAllocationsRunNothingAndTheAddressIsIllegal) {
  constexpr std::int32_t count = 200;
  constexpr std::int32_t draws = 2;
  const Generators generators(count, 5);
  const DeviceDoubles out(std::size_t(count) * draws);
  const DeviceDoubles short_out(std::size_t(count) * draws - 1);
  std::vector<double> host_array(std::size_t(count) * draws);
  Saru* freed_records = init_saru(count, 5);
  finalize_saru(freed_records);
  double* freed_out = nullptr;
  cudaMalloc(&freed_out, count * draws * sizeof(double));
  cudaFree(freed_out);
  const Generators short_records(count - 1, 5);
  struct Case {
    const char* what;
    Saru* states;
    double* out;
    std::int32_t count;
  };
  const Case cases[] = {
      {"a null output array", generators.get(), nullptr, count},
      {"a freed output array", generators.get(), freed_out, count},
      {"an output array one element short", generators.get(), short_out.get(), count},
      {"a host array", generators.get(), host_array.data(), count},
      {"null records", nullptr, out.get(), count},
      {"freed records", freed_records, out.get(), count},
      {"records one generator short", short_records.get(), out.get(), count},
      {"a count far beyond the records", generators.get(), out.get(),
       std::numeric_limits<std::int32_t>::max()},
  };
  const std::vector<std::uint64_t> unwritten = out.bits();
  for (const auto draw : {gen_rand_saru_c1060, gen_rand_saru_c2050}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      cudaGetLastError();
      draw(c.states, c.out, c.count, draws);
      EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
      EXPECT_EQ(out.bits(), unwritten);
      EXPECT_EQ(short_out.bits(), std::vector<std::uint64_t>(count * draws - 1, unwritten_bits));
      EXPECT_EQ(host_array, std::vector<double>(host_array.size(), 0.0));
      expect_same_records(generators.records(), seeded(count, 5));
      expect_same_records(short_records.records(), seeded(count - 1, 5));
    }
  }
}

}  // namespace
