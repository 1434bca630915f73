// The grids of libgpurng's launches at every block edge near the 32-bit limit of counts,
// checked without allocating the gigabytes that such counts take.
#include "gpurng/launch_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using gpurng::blocks_covering;

constexpr std::int32_t count_limit = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t grid_limit = count_limit;    // blocks in x that the runtime accepts
constexpr std::int32_t block_sizes[] = {192, 256};  // init and c1060, c2050

// Counts at the edges of the last blocks below 2^31 for both block sizes, and small ones.
std::vector<std::int32_t> edge_counts() {
  std::vector<std::int32_t> counts{1, 2, 191, 192, 193, 255, 256, 257, count_limit};
  for (const std::int32_t size : block_sizes) {
    const std::int64_t last_edge = std::int64_t{count_limit} / size * size;
    for (std::int64_t edge = last_edge - 2 * size; edge <= last_edge; edge += size)
      for (const std::int64_t count : {edge - 1, edge, edge + 1})
        if (count <= count_limit) counts.push_back(static_cast<std::int32_t>(count));
  }
  return counts;
}

TEST(LaunchGeometry, EveryCountUpToTheLimitGetsExactlyTheBlocksItNeeds) {
  for (const std::int32_t size : block_sizes) {
    for (const std::int32_t count : edge_counts()) {
      const std::int64_t blocks = blocks_covering(count, size);
      EXPECT_GE(blocks * size, count) << count << " in blocks of " << size;
      EXPECT_LT((blocks - 1) * size, count) << count << " in blocks of " << size;
      EXPECT_GE(blocks, 1) << count << " in blocks of " << size;
      EXPECT_LE(blocks, grid_limit) << count << " in blocks of " << size;
    }
  }
}

TEST(LaunchGeometry, NoCountBelowOneGetsABlock) {
  for (const std::int32_t size : block_sizes)
    for (const std::int32_t count : {0, -1, -192, std::numeric_limits<std::int32_t>::min()})
      EXPECT_EQ(blocks_covering(count, size), 0u) << count << " in blocks of " << size;
}

}  // namespace
