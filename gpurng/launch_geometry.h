// The grids of libgpurng's launches: one thread per generator, in one-dimensional blocks.
#pragma once

#include <cstdint>

namespace gpurng {

// The number of blocks of `threads_per_block` threads that give every one of `count`
// generators a thread: count divided by the block size, rounded up, exact for every count from
// 1 to 2^31 - 1 (the sum is formed in 64 bits, so it cannot wrap). A count of 0 or less gives
// 0 blocks, a grid that the runtime refuses, so that nothing runs.
constexpr std::uint32_t blocks_covering(std::int32_t count, std::int32_t threads_per_block) {
  if (count <= 0) return 0;
  return static_cast<std::uint32_t>((std::int64_t{count} + threads_per_block - 1) /
                                    threads_per_block);
}

}  // namespace gpurng
