// The Saru record: seeding, the draw, bit for bit; the exact ends of [0, 1]; the three-seed
// constructor. Built with the default flags and again under each floating-point flag that
// lets a compiler reassociate or fuse sums, where the bits must not change.
#include "gpurng/saru.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace {

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

struct KnownSequence {
  std::uint32_t seed1, seed2;
  std::uint32_t lcg, weyl;           // the seeded record
  std::vector<std::uint64_t> draws;  // its first draws, as bit patterns
};

const std::vector<KnownSequence> known_sequences = {
    {0, 0, 0xBD9FAA7A, 0xDD7714C8, {0x3FCA0D2ED9E7B7BC, 0x3FBB57EEB9AE87F9, 0x3FEB052181A245C9}},
    {1, 0, 0x0FD9B347, 0xBFAE178F, {0x3FB19536DD9DFE01}},
    {7, 12345, 0x4A6E7E3C, 0x1C30D007, {0x3FE77AB50B23EB52}},
};

TEST(Saru, KnownSeedsGiveKnownRecordsAndDraws) {
  for (const KnownSequence& known : known_sequences) {
    SCOPED_TRACE(testing::Message() << "Saru(" << known.seed1 << ", " << known.seed2 << ")");
    Saru saru(known.seed1, known.seed2);
    EXPECT_EQ(saru.lcg_state, known.lcg);
    EXPECT_EQ(saru.weyl_state, known.weyl);
    for (const std::uint64_t expected : known.draws) EXPECT_EQ(bits(saru.draw_double()), expected);
  }
  Saru saru(0, 0);
  for (int i = 0; i < 3; ++i) saru.draw_double();
  EXPECT_EQ(saru.lcg_state, 0x922E4727u);
  EXPECT_EQ(saru.weyl_state, 0x12A3BE63u);
}

// The draw as two fused multiply-adds, each exact but the last, define it: an independent
// form of the one rounding of the 64-bit fraction.
double draw_by_fma(std::uint32_t u, std::uint32_t lcg) {
  const double high =
      std::fma(static_cast<double>(static_cast<std::int32_t>(u)), 0x1p-32, 0.5 + 0x1p-33);
  return std::fma(static_cast<double>(static_cast<std::int32_t>(lcg)), 0x1p-64, high);
}

TEST(Saru, DrawEqualsTheFusedDefinitionOverRandomWords) {
  std::mt19937 words(20240601);
  for (int i = 0; i < 2000000; ++i) {
    const std::uint32_t u = words();
    const std::uint32_t lcg = words();
    ASSERT_EQ(bits(saru::fraction_double(u, lcg)), bits(draw_by_fma(u, lcg)))
        << std::hex << u << ' ' << lcg;
  }
}

// The rounding of the low word: the carry into 1.0, and the largest double below it.
TEST(Saru, FractionRoundsOnceToNearestEven) {
  struct Case {
    std::uint32_t u, lcg;
    double expected;
  };
  const Case cases[] = {
      {0x80000000, 0x80000000, 0.0},           {0x80000000, 0x80000001, 0x1p-64},
      {0x7FFFFFFF, 0x7FFFFC00, 1.0},  // half way between 1 - 2^-53 and 1: ties to even
      {0x7FFFFFFF, 0x7FFFFFFF, 1.0},           {0x7FFFFFFF, 0x7FFFFBFF, 1.0 - 0x1p-53},
      {0x7FFFFFFF, 0x7FFFF400, 1.0 - 0x1p-52},  // half way between 1 - 2^-52 and 1 - 2^-53
      {0x00000000, 0x80000000, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(saru::fraction_double(c.u, c.lcg)), bits(c.expected))
        << std::hex << c.u << ' ' << c.lcg;
  }
}

// ---- a record whose next draw mixes to given words ----

std::uint32_t inverse(std::uint32_t odd) {
  std::uint32_t x = odd;  // Newton's iteration doubles the correct low bits each time
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}

// The record before a draw whose mixed output is `u` and whose new lcg_state is `lcg`, if one
// exists: the LCG step is inverted, then the output mix, then the Weyl step (whose image
// leaves out the words from 0x5A916C28 to 0x8009D14A).
std::optional<Saru> record_before(std::uint32_t u, std::uint32_t lcg) {
  Saru before;
  before.lcg_state = (lcg - 0x2600E1F7u) * inverse(0x4BEB5D59u);
  const std::uint32_t mixed = u * inverse(0x6957F5A7u);
  const std::uint32_t v = mixed ^ (mixed >> 20);
  const std::uint32_t weyl = v - (lcg ^ (lcg >> 26));
  for (const std::uint32_t correction : {0u, 0xDA879ADDu}) {
    const std::uint32_t old_weyl = weyl - 0x8009D14Bu - correction;
    if ((old_weyl >> 31) == (correction != 0 ? 1u : 0u)) {
      before.weyl_state = old_weyl;
      return before;
    }
  }
  return std::nullopt;
}

TEST(Saru, RecordMixingToTheLowestFractionDrawsExactlyZero) {
  const auto before = record_before(0x80000000, 0x80000000);
  ASSERT_TRUE(before.has_value());
  Saru saru = *before;
  EXPECT_EQ(bits(saru.draw_double()), bits(0.0));
  EXPECT_EQ(saru.lcg_state, 0x80000000u);
}

// 1.0 needs u = 0x7FFFFFFF with a new lcg_state from 0x7FFFFC00 up; the Weyl word that this
// asks for lies where the Weyl step never goes, so no record draws 1.0 (the rounding into
// 1.0 itself is checked above).
TEST(Saru, NoRecordDrawsExactlyOne) {
  for (std::uint32_t lcg = 0x7FFFFC00u; lcg != 0x80000000u; ++lcg) {
    EXPECT_FALSE(record_before(0x7FFFFFFF, lcg).has_value()) << std::hex << lcg;
  }
}

TEST(Saru, ThreeSeedsReachBothFields) {
  const std::uint32_t bases[][3] = {{0, 0, 0}, {1, 2, 3}, {0xFFFFFFFF, 0x80000000, 0x12345678}};
  for (const auto& base : bases) {
    const Saru reference(base[0], base[1], base[2]);
    const Saru again(base[0], base[1], base[2]);
    EXPECT_EQ(again.lcg_state, reference.lcg_state);
    EXPECT_EQ(again.weyl_state, reference.weyl_state);
    for (int seed = 0; seed < 3; ++seed) {
      for (int bit = 0; bit < 32; ++bit) {
        std::uint32_t seeds[3] = {base[0], base[1], base[2]};
        seeds[seed] ^= 1u << bit;
        const Saru flipped(seeds[0], seeds[1], seeds[2]);
        EXPECT_NE(flipped.lcg_state, reference.lcg_state) << "seed " << seed << " bit " << bit;
        EXPECT_NE(flipped.weyl_state, reference.weyl_state) << "seed " << seed << " bit " << bit;
      }
    }
  }
}

// The draw of word F, as draw_double rounds it.
double word_draw(std::uint64_t word) {
  return saru::fraction_double(static_cast<std::uint32_t>(word >> 32) ^ 0x80000000u,
                               static_cast<std::uint32_t>(word) ^ 0x80000000u);
}

TEST(Saru, WordIsTheFractionThatTheDrawRounds) {
  Saru by_word(2026, 7);
  Saru by_double = by_word;
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(bits(word_draw(by_word.draw_word())), bits(by_double.draw_double())) << i;
  EXPECT_EQ(by_word.lcg_state, by_double.lcg_state);
  EXPECT_EQ(by_word.weyl_state, by_double.weyl_state);
}

// A block of K words is K calls of draw_word: the same words in order, the record left where
// they leave it, for blocks of one, of the steppers' four and of an odd size, from records
// whose Weyl word crosses its correction both ways.
TEST(Saru, BlockOfWordsIsThatManyDraws) {
  const auto check_blocks = []<int K>() {
    for (const auto& [seed1, seed2] : {std::pair{0u, 0u}, {2026u, 7u}, {0xFFFFFFFFu, 1u}}) {
      Saru by_block(seed1, seed2);
      Saru by_word = by_block;
      for (int block = 0; block < 500; ++block) {
        std::uint64_t words[K];
        by_block.draw_words<K>(words);
        for (int k = 0; k < K; ++k) ASSERT_EQ(words[k], by_word.draw_word()) << K << " " << block;
        ASSERT_EQ(by_block.lcg_state, by_word.lcg_state) << K << " " << block;
        ASSERT_EQ(by_block.weyl_state, by_word.weyl_state) << K << " " << block;
      }
    }
  };
  check_blocks.template operator()<1>();
  check_blocks.template operator()<4>();
  check_blocks.template operator()<7>();
}

// last_word_below(b) decides every word as draw_double() < b does: checked at the threshold's
// neighbours for bounds of every kind (powers of two, odd and even mantissas, the ends, tiny
// bounds, the table sentinel 2) and for random bounds, and at both ends of the word range.
TEST(Saru, WordBelowDecidesAsTheDrawDoes) {
  std::vector<double> bounds = {1.0,
                                0.5,
                                0x1p-11,
                                0x1p-12,
                                0x1p-53,
                                0x1p-63,
                                0x1p-64,
                                0x1.8p-64,
                                1e-300,
                                2.0,
                                1.5,
                                std::nextafter(1.0, 0.0),
                                std::nextafter(0.5, 1.0),
                                std::nextafter(0.5, 0.0),
                                0.1,
                                0.9};
  std::mt19937_64 engine(99);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int i = 0; i < 20000; ++i) bounds.push_back(uniform(engine));
  for (int e = 1; e <= 64; ++e) bounds.push_back(std::ldexp(uniform(engine) + 0.5, -e));
  constexpr std::uint64_t last = ~std::uint64_t{0};
  for (const double bound : bounds) {
    if (!(bound > 0.0)) continue;
    const std::uint64_t below = saru::last_word_below(bound);
    for (const std::int64_t offset : {-2, -1, 0, 1, 2}) {
      const std::uint64_t word = below + static_cast<std::uint64_t>(offset);
      if ((offset < 0 && word > below) || (offset > 0 && word < below)) continue;  // wrapped
      ASSERT_EQ(word_draw(word) < bound, word <= below)
          << std::hexfloat << bound << " word " << std::hex << word;
    }
    ASSERT_EQ(word_draw(0) < bound, true) << std::hexfloat << bound;
    ASSERT_EQ(word_draw(last) < bound, last <= below) << std::hexfloat << bound;
  }
}

}  // namespace
