// The bytes of the example's device arrays: a count whose bytes do not fit is refused rather
// than wrapped into a small allocation.
#include "array_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

TEST(ArrayBytes, CountsWhoseBytesDoNotFitAreRefused) {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  constexpr auto largest_count = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t largest_int32 = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::int64_t count;
    std::size_t element_size;
    std::optional<std::size_t> bytes;
  };
  const Case cases[] = {
      {0, 8, 0},
      {1, 8, 8},
      {std::int64_t{1} << 40, 8, std::size_t{1} << 43},
      {static_cast<std::int64_t>(most / 8), 8, most / 8 * 8},
      // The draws of 2^31 - 1 cells of 2^31 - 1 draws each: about 2^62 doubles, whose 2^65
      // bytes wrap to far fewer.
      {largest_int32 * largest_int32, 8, std::nullopt},
      {static_cast<std::int64_t>(most / 8) + 1, 8, std::nullopt},
      {largest_count, 2, most - 1},
      {largest_count, 4, std::nullopt},
      {-1, 8, std::nullopt},
      {1, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(simulation::array_bytes(c.count, c.element_size), c.bytes)
        << c.count << " elements of " << c.element_size << " bytes";
}

}  // namespace
