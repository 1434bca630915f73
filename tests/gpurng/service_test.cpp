// The four exports of libgpurng on the host stand-in: seeding, the layout of the draws, the
// continuation of the sequences, and the calls that must change nothing. Every result is
// compared with the per-thread rule run directly on the host. CTest runs this suite with one
// launch thread and with several, so each comparison also shows that the results do not
// depend on how the blocks are spread.
#include "gpurng/gpurng.h"
#include "gpurng/saru.h"
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hostcuda;

using DrawCall = void (*)(Saru*, double*, std::int32_t, std::int32_t);

struct DrawExport {
  const char* name;
  DrawCall call;
};

const DrawExport draw_exports[] = {{"c1060", gen_rand_saru_c1060}, {"c2050", gen_rand_saru_c2050}};

constexpr std::uint64_t unwritten_bits = 0x7FF8DEADBEEF0001;  // a NaN no draw produces

// ---- device memory for the tests ----

template <typename T>
std::vector<T> to_host(const T* device, std::size_t count) {
  std::vector<T> host(count);
  EXPECT_EQ(cudaMemcpy(host.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost),
            cudaSuccess);
  return host;
}

// An output array in device memory, every element marked unwritten.
class DeviceDoubles {
 public:
  explicit DeviceDoubles(std::size_t count) : count_(count) {
    EXPECT_EQ(cudaMalloc(&data_, count * sizeof(double)), cudaSuccess);
    const std::vector<double> unwritten(count, std::bit_cast<double>(unwritten_bits));
    cudaMemcpy(data_, unwritten.data(), count * sizeof(double), cudaMemcpyHostToDevice);
  }
  ~DeviceDoubles() { cudaFree(data_); }
  DeviceDoubles(const DeviceDoubles&) = delete;
  DeviceDoubles& operator=(const DeviceDoubles&) = delete;

  double* get() const { return data_; }
  std::vector<std::uint64_t> bits() const {
    std::vector<std::uint64_t> result;
    for (const double value : to_host(data_, count_))
      result.push_back(std::bit_cast<std::uint64_t>(value));
    return result;
  }

 private:
  std::size_t count_;
  double* data_ = nullptr;
};

// The records of init_saru, released by finalize_saru.
class Generators {
 public:
  Generators(std::int32_t count, std::int32_t seed)
      : count_(count), states_(init_saru(count, seed)) {
    EXPECT_NE(states_, nullptr);
  }
  ~Generators() { finalize_saru(states_); }
  Generators(const Generators&) = delete;
  Generators& operator=(const Generators&) = delete;

  Saru* get() const { return states_; }
  std::vector<Saru> records() const {
    cudaDeviceSynchronize();
    return to_host(states_, static_cast<std::size_t>(count_));
  }

 private:
  std::int32_t count_;
  Saru* states_;
};

// ---- the per-thread rule, on the host ----

std::vector<Saru> seeded(std::int32_t count, std::uint32_t seed) {
  std::vector<Saru> records;
  for (std::int32_t i = 0; i < count; ++i)
    records.emplace_back(static_cast<std::uint32_t>(i), seed);
  return records;
}

// Generators 0 to count - 1 of `records` draw `draws` times; draw k of generator i goes to
// element k x count + i of `out` (as bit patterns).
void draw_on_host(std::vector<Saru>& records, std::vector<std::uint64_t>& out, std::int32_t count,
                  std::int32_t draws) {
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t k = 0; k < draws; ++k) {
      out[std::size_t(k) * std::size_t(count) + std::size_t(i)] =
          std::bit_cast<std::uint64_t>(records[std::size_t(i)].draw_double());
    }
  }
}

void expect_same_records(const std::vector<Saru>& actual, const std::vector<Saru>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].lcg_state, expected[i].lcg_state) << "record " << i;
    EXPECT_EQ(actual[i].weyl_state, expected[i].weyl_state) << "record " << i;
  }
}

// ---- seeding ----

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

// ---- draws, for each of the two exports ----

// A draw call, then the wait for the device that the caller owes before reading.
void draw(const DrawExport& with, Saru* states, double* out, std::int32_t count,
          std::int32_t draws) {
  with.call(states, out, count, draws);
  cudaDeviceSynchronize();
}

TEST(GpurngDraw, KnownDrawsLandAtTheirElements) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    const Generators generators(8, 0);
    const DeviceDoubles out(24);
    draw(with, generators.get(), out.get(), 8, 3);
    const std::vector<std::uint64_t> drawn = out.bits();
    EXPECT_EQ(drawn[0], 0x3FCA0D2ED9E7B7BCu);
    EXPECT_EQ(drawn[8], 0x3FBB57EEB9AE87F9u);
    EXPECT_EQ(drawn[16], 0x3FEB052181A245C9u);
    EXPECT_EQ(drawn[1], 0x3FB19536DD9DFE01u);
    const Saru first = generators.records()[0];
    EXPECT_EQ(first.lcg_state, 0x922E4727u);
    EXPECT_EQ(first.weyl_state, 0x12A3BE63u);
  }
}

// Counts below, at and past a block of each size, several blocks, and enough blocks for a
// launch to be shared out in chunks.
TEST(GpurngDraw, FollowsThePerThreadRule) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    struct Case {
      std::int32_t count, draws;
    };
    const Case cases[] = {{193, 5}, {1, 4}, {192, 1}, {256, 2}, {257, 3}, {5000, 7}, {100001, 9}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.count << " generators, " << c.draws << " draws");
      const std::uint32_t seed = 99;
      const Generators generators(c.count, static_cast<std::int32_t>(seed));
      const DeviceDoubles out(std::size_t(c.count) * std::size_t(c.draws) + 1);
      draw(with, generators.get(), out.get(), c.count, c.draws);

      std::vector<Saru> records = seeded(c.count, seed);
      std::vector<std::uint64_t> expected(std::size_t(c.count) * std::size_t(c.draws) + 1,
                                          unwritten_bits);
      draw_on_host(records, expected, c.count, c.draws);
      EXPECT_EQ(out.bits(), expected);
      expect_same_records(generators.records(), records);
    }
  }
}

TEST(GpurngDraw, SuccessiveCallsContinueEachSequence) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    constexpr std::int32_t generator_count = 300;
    const Generators twice(generator_count, 5);
    const Generators once(generator_count, 5);
    const DeviceDoubles halves(2 * generator_count);
    const DeviceDoubles whole(4 * generator_count);
    draw(with, twice.get(), halves.get(), generator_count, 2);
    draw(with, twice.get(), halves.get(), generator_count, 2);
    draw(with, once.get(), whole.get(), generator_count, 4);

    const std::vector<std::uint64_t> second_call = halves.bits();
    const std::vector<std::uint64_t> all_four = whole.bits();
    EXPECT_EQ(second_call,
              std::vector<std::uint64_t>(all_four.begin() + 2 * generator_count, all_four.end()));
    expect_same_records(twice.records(), once.records());
  }
}

TEST(GpurngDraw, SmallerCountDrawsFromTheFirstGeneratorsWithThatStride) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    constexpr std::int32_t seeded_count = 300;
    constexpr std::int32_t drawn_count = 100;
    constexpr std::int32_t draw_count = 3;
    const Generators generators(seeded_count, 1);
    const DeviceDoubles out(std::size_t(seeded_count) * draw_count);
    draw(with, generators.get(), out.get(), drawn_count, draw_count);

    std::vector<Saru> records = seeded(seeded_count, 1);
    std::vector<std::uint64_t> expected(std::size_t(seeded_count) * draw_count, unwritten_bits);
    draw_on_host(records, expected, drawn_count, draw_count);
    EXPECT_EQ(out.bits(), expected);
    expect_same_records(generators.records(), records);
  }
}

// No draws, no generators, or a configuration that the runtime refuses: nothing is written.
TEST(GpurngDraw, ChangesNothingWithoutDrawsOrGenerators) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
    struct Case {
      std::int32_t count, draws;
      cudaError_t launch;
    };
    const Case cases[] = {
        {8, 0, cudaSuccess},
        {8, -1, cudaSuccess},
        {8, int32_min, cudaSuccess},
        {0, 3, cudaErrorInvalidConfiguration},
        {-1, 3, cudaErrorInvalidConfiguration},
        {-500, 3, cudaErrorInvalidConfiguration},
        {int32_min, 3, cudaErrorInvalidConfiguration},
        // The block count's 32-bit sum wraps negative: a grid the runtime refuses.
        {int32_max, 3, cudaErrorInvalidConfiguration},
        {int32_max - 100, 1, cudaErrorInvalidConfiguration},
    };
    const Generators generators(8, 3);
    const DeviceDoubles out(64);
    const std::vector<std::uint64_t> unwritten = out.bits();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "count " << c.count << ", draws " << c.draws);
      cudaGetLastError();
      draw(with, generators.get(), out.get(), c.count, c.draws);
      EXPECT_EQ(cudaGetLastError(), c.launch);
      EXPECT_EQ(out.bits(), unwritten);
      expect_same_records(generators.records(), seeded(8, 3));
    }
  }
}

// Host threads that each keep their own generators, drawing at the same time.
TEST(GpurngDraw, HostThreadsDrawingAtOnceGetWhatEachGetsAlone) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    constexpr int host_threads = 4;
    constexpr std::int32_t generator_count = 2000;
    constexpr std::int32_t draw_count = 3;
    constexpr int call_count = 5;
    std::vector<std::vector<std::uint64_t>> drawn(host_threads);
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < host_threads; ++t) {
        threads.emplace_back([&, t] {
          const Generators generators(generator_count, t);
          const DeviceDoubles out(std::size_t(generator_count) * draw_count);
          for (int call = 0; call < call_count; ++call)
            draw(with, generators.get(), out.get(), generator_count, draw_count);
          drawn[std::size_t(t)] = out.bits();
        });
      }
    }
    for (int t = 0; t < host_threads; ++t) {
      std::vector<Saru> records = seeded(generator_count, static_cast<std::uint32_t>(t));
      std::vector<std::uint64_t> expected(std::size_t(generator_count) * draw_count);
      for (int call = 0; call < call_count; ++call)
        draw_on_host(records, expected, generator_count, draw_count);
      EXPECT_EQ(drawn[std::size_t(t)], expected) << "host thread " << t;
    }
  }
}

}  // namespace
