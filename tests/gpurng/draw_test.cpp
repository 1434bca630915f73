// The two draw exports of libgpurng on whatever runs the library's kernels: the host stand-in
// in the host build, the device in the CUDA build. The layout of the draws, the continuation of
// the sequences and the calls that must change nothing, each compared bit for bit with the
// per-thread rule run directly on the host. On the host, CTest runs this suite with one launch
// thread and with several, so each comparison also shows that the results do not depend on how
// the blocks are spread; in the CUDA build, without a device to run kernels on, every test is
// skipped with the reason. The seeding of generators from a first one, init_saru_from, is
// checked here too, so that a device runs it.
#include "gpurng/gpurng.h"
#include "gpurng/saru.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "tests/gpurng/device_arrays.h"
#include "tests/gpurng/host_reference.h"
#include "tests/support/gpu_runtime.h"

namespace {

using gpurng_test::DeviceDoubles;
using gpurng_test::draw_on_host;
using gpurng_test::expect_same_elements;
using gpurng_test::expect_same_records;
using gpurng_test::Generators;
using gpurng_test::seeded;
using gpurng_test::unwritten_bits;

using DrawCall = void (*)(Saru*, double*, std::int32_t, std::int32_t);

struct DrawExport {
  const char* name;
  DrawCall call;
};

const DrawExport draw_exports[] = {{"c1060", gen_rand_saru_c1060}, {"c2050", gen_rand_saru_c2050}};

// Each test runs kernels, so without a device it is skipped. A test leaves no error as the
// runtime's last: a kernel that the device cannot run (one of an architecture that the library
// was not built for) shows there.
class GpurngDraw : public testing::Test {
 protected:
  void SetUp() override { OCC_TEST_REQUIRE_GPU(); }
  void TearDown() override {
    if (IsSkipped() || HasFatalFailure()) return;
    const cudaError_t last = cudaGetLastError();
    EXPECT_EQ(last, cudaSuccess) << cudaGetErrorString(last);
  }
};

// A draw call, then the wait for the device that the caller owes before reading.
void draw(const DrawExport& with, Saru* states, double* out, std::int32_t count,
          std::int32_t draws) {
  with.call(states, out, count, draws);
  cudaDeviceSynchronize();
}

TEST_F(GpurngDraw, KnownDrawsLandAtTheirElements) {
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

// Generators first to first + count - 1 of a larger set, seeded by init_saru_from: at block
// edges, from 0, and up to the last generator number there is. Their records are those of the
// per-thread rule, and so are their draws.
TEST_F(GpurngDraw, FromAFirstGeneratorSeedsAndDrawsThoseGenerators) {
  constexpr std::int32_t last_first = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t draws = 3;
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
    std::vector<Saru> records = seeded(c.count, 77, c.first);
    expect_same_records(generators.records(), records);
    const DeviceDoubles out(std::size_t(c.count) * draws);
    draw(draw_exports[1], generators.get(), out.get(), c.count, draws);
    std::vector<std::uint64_t> expected(std::size_t(c.count) * draws, unwritten_bits);
    draw_on_host(records, expected, c.count, draws);
    expect_same_elements(out.bits(), expected);
  }
  // init_saru is init_saru_from the first generator.
  const Generators whole(0, 500, -3), plain(500, -3);
  expect_same_records(whole.records(), plain.records());
}

// Counts below, at and past a block of each size, and several blocks.
TEST_F(GpurngDraw, FollowsThePerThreadRule) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
    struct Case {
      std::int32_t count, draws;
    };
    // The last: several million generators, many blocks of either size and a partial one.
    const Case cases[] = {{193, 5}, {1, 4},   {191, 3},  {192, 1},      {255, 2},
                          {256, 2}, {257, 3}, {5000, 7}, {100001, 9}, {3'000'001, 2}};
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
      expect_same_elements(out.bits(), expected);
      expect_same_records(generators.records(), records);
    }
  }
}

TEST_F(GpurngDraw, SuccessiveCallsContinueEachSequence) {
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

TEST_F(GpurngDraw, SmallerCountDrawsFromTheFirstGeneratorsWithThatStride) {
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
    expect_same_elements(out.bits(), expected);
    expect_same_records(generators.records(), records);
  }
}

// No draws, no generators, or a configuration that the runtime refuses: nothing is written.
TEST_F(GpurngDraw, ChangesNothingWithoutDrawsOrGenerators) {
  for (const DrawExport& with : draw_exports) {
    SCOPED_TRACE(with.name);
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
TEST_F(GpurngDraw, HostThreadsDrawingAtOnceGetWhatEachGetsAlone) {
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
