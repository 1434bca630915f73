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

// The records of init_saru (or of init_saru_from from `first` on), released by finalize_saru.
class Generators {
 public:
  Generators(std::int32_t count, std::int32_t seed)
      : count_(count), states_(init_saru(count, seed)) {
    EXPECT_NE(states_, nullptr);
  }
  Generators(std::int32_t first, std::int32_t count, std::int32_t seed)
      : count_(count), states_(init_saru_from(first, count, seed)) {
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

// The records of generators first to first + count - 1 under `seed`.
std::vector<Saru> seeded(std::int32_t count, std::uint32_t seed, std::int32_t first = 0) {
  std::vector<Saru> records;
  for (std::int32_t i = 0; i < count; ++i)
    records.emplace_back(static_cast<std::uint32_t>(first + i), seed);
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

// Generators first to first + count - 1 of a larger set: at block edges, from 0, and up to
// the last generator number there is.
TEST(GpurngInit, FromAFirstGeneratorSeedsTheRecordsOfThoseGenerators) {
  constexpr std::int32_t last_first = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int32_t first, count;
  };
  const Case cases[] = {{0, 1},
                        {0, 193},
                        {1, 191},
                        {191, 2},
                        {192, 192},
                        {1000, 257},
                        {last_first - 1, 1},
                        {last_first - 193, 193},
                        {last_first - 384, 384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "init_saru_from(" << c.first << ", " << c.count << ")");
    const Generators generators(c.first, c.count, 77);
    expect_same_records(generators.records(), seeded(c.count, 77, c.first));
  }
  // init_saru is init_saru_from the first generator.
  const Generators whole(0, 500, -3), plain(500, -3);
  expect_same_records(whole.records(), plain.records());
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

// Counts below, at and past a block of each size, and several blocks.
TEST(GpurngDraw, FollowsThePerThreadRule) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    struct Case {
      std::int32_t count, draws;
    };
    const Case cases[] = {{193, 5}, {1, 4}, {192, 1}, {256, 2}, {257, 3}, {5000, 7}};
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
        // Counts beyond the records and the output: the stand-in faults before anything runs,
        // as a device would.
        {int32_max, 3, cudaErrorIllegalAddress},
        {int32_max - 100, 1, cudaErrorIllegalAddress},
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

// Memory that a device would fault on: the launch runs nothing and leaves the illegal-address
// error, and neither the records nor any output change.
TEST(GpurngDraw, OutsideTheLiveAllocationsNothingRunsAndTheAddressIsIllegal) {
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
  };
  const Case cases[] = {
      {"a null output array", generators.get(), nullptr},
      {"a freed output array", generators.get(), freed_out},
      {"an output array one element short", generators.get(), short_out.get()},
      {"a host array", generators.get(), host_array.data()},
      {"null records", nullptr, out.get()},
      {"freed records", freed_records, out.get()},
      {"records one generator short", short_records.get(), out.get()},
  };
  const std::vector<std::uint64_t> unwritten = out.bits();
  for (const DrawExport& with : draw_exports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << with.name << ", " << c.what);
      cudaGetLastError();
      draw(with, c.states, c.out, count, draws);
      EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
      EXPECT_EQ(out.bits(), unwritten);
      EXPECT_EQ(short_out.bits(), std::vector<std::uint64_t>(count * draws - 1, unwritten_bits));
      EXPECT_EQ(host_array, std::vector<double>(host_array.size(), 0.0));
      expect_same_records(generators.records(), seeded(count, 5));
      expect_same_records(short_records.records(), seeded(count - 1, 5));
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
