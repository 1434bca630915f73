#include "tools/words.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Words, AreTheTopThirtyTwoBitsOfTheFraction) {
  struct Case {
    double u;
    std::uint32_t word;
  };
  const Case cases[] = {
      {0.0, 0u},
      {0x1p-33, 0u},  // below one step of 2^-32
      {0x1p-32, 1u},
      {0.5, 0x80000000u},
      {0.5 + 0x1p-33, 0x80000000u},  // the bits below 2^-32 are dropped, not rounded
      {std::nextafter(1.0, 0.0), 0xFFFFFFFFu},
      {1.0, 0u},  // 1.0 has an all-zero fraction
  };
  for (const Case& c : cases) EXPECT_EQ(words::from_unit(c.u), c.word) << "u = " << c.u;
}

}  // namespace
