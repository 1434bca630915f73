// The limits of the state table: fewer than 2^31 vectors and fewer than 2^31 elements. At the
// first (channels, states) pair over each limit occgen refuses before it allocates anything;
// at the last pair under it the count is exact, and occgen goes on to ask for the table's
// storage, which a limited address space then refuses, so no 8 GiB table is ever built.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/math_utility.h"
#include "tests/support/occgen_run.h"

namespace {

using test_support::ChildResult;

constexpr std::int64_t limit = std::int64_t{1} << 31;

struct Pair {
  std::int32_t channels, states;
  std::int64_t vectors;  // C(channels + states - 1, channels), computed independently
};

// The first pair over the vector limit for 2, 3 and 15 states; every such pair is over the
// element limit too, and the vector limit is the one reported.
const Pair first_over_vector_limit[] = {
    {2147483647, 2, 2147483648}, {65535, 3, 2147516416}, {21, 15, 2319959400}};
// The last pairs under the vector limit: a count that still has its 32-bit value.
const Pair last_under_vector_limit[] = {
    {2147483646, 2, 2147483647}, {65534, 3, 2147450880}, {20, 15, 1391975640}};
// The first pairs over the element limit with fewer than 2^31 vectors.
const Pair first_over_element_limit[] = {
    {1073741823, 2, 1073741824}, {37836, 3, 715838203}, {16, 15, 145422675}};
// The last pairs under the element limit: tables that may be built.
const Pair last_under_element_limit[] = {
    {1073741822, 2, 1073741823}, {37835, 3, 715800366}, {15, 15, 77558760}};

std::string shown(const Pair& pair) {
  return std::to_string(pair.channels) + " channels in " + std::to_string(pair.states) + " states";
}

ChildResult occgen_on(const Pair& pair, std::optional<long> address_space = std::nullopt) {
  const test_support::OccgenRun occgen;
  ChildResult result =
      occgen.run({std::to_string(pair.channels), std::to_string(pair.states), "table.txt"},
                 test_support::without_stop_report(address_space));
  EXPECT_FALSE(occgen.file("table.txt")) << shown(pair) << ": a file was created";
  return result;
}

void expect_refusal(const Pair& pair, const std::string& reason) {
  const ChildResult result = occgen_on(pair);
  EXPECT_EQ(result.out, test_support::num_args_record(3)) << shown(pair);
  EXPECT_EQ(result.err, "count_ball2bin: refused: " + reason + "\n") << shown(pair);
  EXPECT_EQ(result.exit_status, 1) << shown(pair);
}

TEST(TableLimits, TheFirstPairsOverTheVectorLimitAreRefused) {
  for (const Pair& pair : first_over_vector_limit) {
    ASSERT_GE(pair.vectors, limit);
    EXPECT_EQ(math_utility::combination_wide(pair.channels, pair.states), pair.vectors);
    EXPECT_EQ(math_utility::combination(pair.channels, pair.states), -1) << shown(pair);
    expect_refusal(pair, shown(pair) + " give " + std::to_string(pair.vectors) +
                             " occupancy vectors; a table holds at most 2147483647 vectors");
  }
}

TEST(TableLimits, TheLastPairsUnderTheVectorLimitAreCountedExactly) {
  for (const Pair& pair : last_under_vector_limit) {
    ASSERT_LT(pair.vectors, limit);
    EXPECT_EQ(math_utility::combination_wide(pair.channels, pair.states), pair.vectors);
    EXPECT_EQ(math_utility::combination(pair.channels, pair.states), pair.vectors) << shown(pair);
  }
}

TEST(TableLimits, TheFirstPairsOverTheElementLimitAreRefused) {
  for (const Pair& pair : first_over_element_limit) {
    const std::int64_t elements = pair.vectors * pair.states;
    ASSERT_LT(pair.vectors, limit);
    ASSERT_GE(elements, limit);
    EXPECT_EQ(math_utility::combination(pair.channels, pair.states), pair.vectors);
    expect_refusal(pair, std::to_string(pair.vectors) + " occupancy vectors of " +
                             std::to_string(pair.states) + " states make " +
                             std::to_string(elements) +
                             " table elements; a table holds at most 2147483647 elements");
  }
}

TEST(TableLimits, TheLastPairsUnderTheElementLimitGoOnToAllocateTheTable) {
  for (const Pair& pair : last_under_element_limit) {
    ASSERT_LT(pair.vectors * pair.states, limit);
    EXPECT_EQ(math_utility::combination(pair.channels, pair.states), pair.vectors);
  }
  if (test_support::address_space_is_the_sanitizers)
    GTEST_SKIP() << "under a sanitizer an address-space limit cannot make the table's "
                    "allocation fail; the counts above are checked";
  for (const Pair& pair : last_under_element_limit) {
    // 256 MiB of address space: the program starts, the table of 4.6 to 8.6 GB does not fit.
    const ChildResult result = occgen_on(pair, 256L << 20);
    EXPECT_EQ(result.out, test_support::num_args_record(3) + " cannot allocate memory\n")
        << shown(pair);
    EXPECT_EQ(result.err, "") << shown(pair);
    EXPECT_NE(result.exit_status, 0) << shown(pair);
  }
}

}  // namespace
