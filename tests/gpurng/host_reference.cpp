/*
 * Works out on the host what a correct kernel run must leave behind, and compares arrays with it.
 * Records are seeded, then advanced in place as they draw, so afterwards they are the expected
 * final states beside the expected output. Both comparisons reduce to 64-bit words and share one
 * routine.
 */
#include "tests/gpurng/host_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>

namespace gpurng_test {

std::vector<Saru> seeded(std::int32_t count, std::uint32_t seed, std::int32_t first) {
  std::vector<Saru> records;
  for (std::int32_t i = 0; i < count; ++i)
    records.emplace_back(static_cast<std::uint32_t>(first + i), seed);
  return records;
}

void draw_on_host(std::vector<Saru>& records, std::vector<std::uint64_t>& out, std::int32_t count,
                  std::int32_t draws) {
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t k = 0; k < draws; ++k) {
      // With count 200, draw 1 of generator 3 lands in element 203. Nothing here resizes `out`, so
      // it must already hold count x draws elements.
      out[std::size_t(k) * std::size_t(count) + std::size_t(i)] =
          std::bit_cast<std::uint64_t>(records[std::size_t(i)].draw_double());
    }
  }
}

namespace {

// Each record as one word: lcg_state above weyl_state.
std::vector<std::uint64_t> words(const std::vector<Saru>& records) {
  std::vector<std::uint64_t> result;
  result.reserve(records.size());
  for (const Saru& record : records)
    result.push_back(std::uint64_t{record.lcg_state} << 32 | record.weyl_state);
  return result;
}

void expect_same_words(const std::vector<std::uint64_t>& actual,
                       const std::vector<std::uint64_t>& expected, const char* what) {
  // The loop below indexes both arrays by the size of `actual`, so unequal sizes must return here.
  ASSERT_EQ(actual.size(), expected.size()) << what << "s";
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i] && differing++ == 0) first = i;
  }
  // The message is built only on failure, so empty arrays never reach actual[first].
  EXPECT_EQ(differing, 0u) << differing << " of " << actual.size() << " " << what
                           << "s differ; the first, " << what << " " << first << ", is 0x"
                           << std::hex << actual[first] << " instead of 0x" << expected[first];
}

}  // namespace

void expect_same_elements(const std::vector<std::uint64_t>& actual,
                          const std::vector<std::uint64_t>& expected) {
  expect_same_words(actual, expected, "element");
}

void expect_same_records(const std::vector<Saru>& actual, const std::vector<Saru>& expected) {
  expect_same_words(words(actual), words(expected), "record");
}

}  // namespace gpurng_test
