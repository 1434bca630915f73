#include "tools/baseline_order.h"

#include "tools/words.h"

namespace baseline_order {
namespace {

constexpr std::size_t block_words = std::size_t{1} << 20;

// The uniform double of a 64-bit output: its top 53 bits over 2^53. Its word is therefore
// exactly the output's top 32 bits.
double unit_of(std::uint64_t x) { return static_cast<double>(x >> 11) * 0x1p-53; }

}  // namespace

Mt19937Order::Mt19937Order(std::uint32_t seed) : engine_(seed), block_(block_words) {}

std::span<const std::uint32_t> Mt19937Order::next_block() {
  for (std::uint32_t& word : block_) word = words::from_unit(unit_of(engine_()));
  return block_;
}

}  // namespace baseline_order
