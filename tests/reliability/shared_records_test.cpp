// Host threads that draw from one record array at once, each into output arrays of its own.
// On the default stream their launches run one after another, each as a whole: every record
// then advances by the draws of all of them, and each launch's array holds one stretch of the
// generators' sequences, the stretches of all launches together making up the sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "gpurng/gpurng.h"
#include "tests/gpurng/device_arrays.h"
#include "tests/gpurng/host_reference.h"

namespace {

constexpr std::int32_t generator_count = 2000;
constexpr std::int32_t seed = 31415;
constexpr int host_threads = 32;
constexpr int calls_per_thread = 2;
constexpr std::int32_t draws_per_call = 25;
constexpr int launches = host_threads * calls_per_thread;
constexpr std::size_t elements_per_call = std::size_t(generator_count) * draws_per_call;

// The elements of one launch, draw k of generator i at k x generator_count + i.
using Stretch = std::vector<std::uint64_t>;

TEST(SharedRecords, DrawsFromManyHostThreadsAdvanceEveryRecordByAllOfThem) {
  const gpurng_test::Generators generators(generator_count, seed);
  std::vector<Stretch> drawn(launches);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < host_threads; ++t) {
      threads.emplace_back([&, t] {
        for (int call = 0; call < calls_per_thread; ++call) {
          const gpurng_test::DeviceDoubles out(elements_per_call);
          const auto draw = (t + call) % 2 == 0 ? gen_rand_saru_c2050 : gen_rand_saru_c1060;
          draw(generators.get(), out.get(), generator_count, draws_per_call);
          drawn[std::size_t(t * calls_per_thread + call)] = out.bits();
        }
      });
    }
  }

  std::vector<Saru> records = gpurng_test::seeded(generator_count, seed);
  std::vector<Stretch> expected(launches, Stretch(elements_per_call));
  for (Stretch& stretch : expected)
    gpurng_test::draw_on_host(records, stretch, generator_count, draws_per_call);
  gpurng_test::expect_same_records(generators.records(), records);

  std::sort(drawn.begin(), drawn.end());
  std::sort(expected.begin(), expected.end());
  std::size_t differing = 0;
  for (int i = 0; i < launches; ++i) differing += drawn[i] != expected[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "of the " << launches
                           << " launches' arrays, these are not stretches of the sequences";
}

}  // namespace
