/*
 * Pins the order in which the stream sources hand out 32-bit words. Expected words come from
 * stored bit patterns of doubles, from a second source built with other arguments, or from the
 * standard library's engine run alongside. Tests that read fixed positions first assert that the
 * block is long enough, since a fatal assertion ends the test before the access.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "tools/baseline_order.h"
#include "tools/saru_orders.h"
#include "tools/words.h"

namespace {

// Reinterprets the pattern as a double without converting its value: 0x3FE0000000000000 is 0.5,
// which gives 0x80000000.
std::uint32_t word_of_bits(std::uint64_t bits) {
  return words::from_unit(std::bit_cast<double>(bits));
}

// The first draws of Saru(0, 0) and Saru(1, 0), as IEEE 754 bit patterns.
const std::uint32_t saru_0_0[] = {word_of_bits(0x3FCA0D2ED9E7B7BC),
                                  word_of_bits(0x3FBB57EEB9AE87F9),
                                  word_of_bits(0x3FEB052181A245C9)};
const std::uint32_t saru_1_0_first = word_of_bits(0x3FB19536DD9DFE01);

TEST(StreamOrders, SingleGeneratorGivesItsOwnSequence) {
  saru_orders::LayoutOrder single(1, 0);
  const auto block = single.next_block();
  ASSERT_GE(block.size(), 3u);
  EXPECT_EQ(block[0], saru_0_0[0]);
  EXPECT_EQ(block[1], saru_0_0[1]);
  EXPECT_EQ(block[2], saru_0_0[2]);
}

TEST(StreamOrders, LayoutPutsNeighbouringThreadsNextToEachOther) {
  // With two generators, draw k of generator g sits at 2 * k + g, so generator 0 fills the even
  // places.
  saru_orders::LayoutOrder layout(2, 0);
  const auto block = layout.next_block();
  ASSERT_GE(block.size(), 5u);
  EXPECT_EQ(block[0], saru_0_0[0]);
  EXPECT_EQ(block[1], saru_1_0_first);
  EXPECT_EQ(block[2], saru_0_0[1]);
  EXPECT_EQ(block[4], saru_0_0[2]);
}

// Generator 0 of a two-generator layout, read over two blocks, is the single generator's
// first block: each block continues the sequences where the previous one stopped.
TEST(StreamOrders, BlocksContinueTheSequences) {
  saru_orders::LayoutOrder single(1, 7);
  saru_orders::LayoutOrder pair(2, 7);
  const auto first_block = single.next_block();
  const std::vector<std::uint32_t> own(first_block.begin(), first_block.end());
  std::vector<std::uint32_t> generator_0;
  while (generator_0.size() < own.size()) {
    const auto block = pair.next_block();
    // Restarting at 0 finds generator 0 only while blocks hold an even number of words.
    for (std::size_t j = 0; j < block.size(); j += 2) generator_0.push_back(block[j]);
  }
  // The last block may overshoot the wanted length, and vector equality compares sizes too.
  generator_0.resize(own.size());
  EXPECT_EQ(generator_0, own);
}

TEST(StreamOrders, SeedBitAlternatesTheTwoSeedsDrawByDraw) {
  const std::int32_t seed = 5;
  const int bit = 3;
  saru_orders::SeedBitOrder seedbit(seed, bit);
  saru_orders::LayoutOrder plain(1, seed);
  // For seed 5 and bit 3 this is 5 ^ 8 = 13.
  saru_orders::LayoutOrder flipped(1, seed ^ (1 << bit));
  const auto both = seedbit.next_block();
  const auto plain_words = plain.next_block();
  const auto flipped_words = flipped.next_block();
  ASSERT_LE(both.size() / 2, plain_words.size());
  for (std::size_t k = 0; k < both.size() / 2; ++k) {
    ASSERT_EQ(both[2 * k], plain_words[k]) << "draw " << k;
    ASSERT_EQ(both[2 * k + 1], flipped_words[k]) << "draw " << k;
  }
}

TEST(StreamOrders, BaselineWordsAreTheTopThirtyTwoBitsOfMt19937_64) {
  baseline_order::Mt19937Order baseline(42);
  std::mt19937_64 engine(42);
  for (const std::uint32_t word : baseline.next_block()) {
    // One engine call per word, so a skipped or extra draw would misalign the rest.
    ASSERT_EQ(word, static_cast<std::uint32_t>(engine() >> 32));
  }
}

}  // namespace
