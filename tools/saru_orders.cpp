/*
 * Turns batches of device doubles into blocks of 32-bit words, in the order in which they are to
 * be read. Each next_block call draws new doubles and refills the same vector, so a returned span
 * holds its words only until the next call.
 */
#include "tools/saru_orders.h"

#include "tools/words.h"

namespace saru_orders {
namespace {

// Doubles drawn per generator array per block: about a million words a block.
constexpr std::int32_t block_doubles = std::int32_t{1} << 20;

std::int32_t draws_per_block(std::int32_t count) {
  // The division rounds down to whole draws: 1000 generators get 1048 draws each, 1048000 words in
  // all. The count must be positive, as zero would be a divisor.
  return count >= block_doubles ? 1 : block_doubles / count;
}

std::int32_t with_bit_flipped(std::int32_t seed, int bit) {
  // Unsigned arithmetic lets bit 31 be flipped like the others; `bit` must lie in 0 .. 31. Seed 5
  // with bit 1 gives 7.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) ^ (std::uint32_t{1} << bit));
}

}  // namespace

LayoutOrder::LayoutOrder(std::int32_t count, std::int32_t seed)
    : draws_(count, seed, draws_per_block(count)) {}

std::span<const std::uint32_t> LayoutOrder::next_block() {
  const std::span<const double> doubles = draws_.next();
  block_.resize(doubles.size());
  for (std::size_t j = 0; j < doubles.size(); ++j) block_[j] = words::from_unit(doubles[j]);
  return block_;
}

SeedBitOrder::SeedBitOrder(std::int32_t seed, int bit)
    : plain_(1, seed, block_doubles / 2),
      flipped_(1, with_bit_flipped(seed, bit), block_doubles / 2) {}

std::span<const std::uint32_t> SeedBitOrder::next_block() {
  const std::span<const double> plain = plain_.next();
  const std::span<const double> flipped = flipped_.next();
  block_.resize(2 * plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) {
    // Draw 3 of the two streams lands at positions 6 and 7.
    block_[2 * k] = words::from_unit(plain[k]);
    block_[2 * k + 1] = words::from_unit(flipped[k]);
  }
  return block_;
}

}  // namespace saru_orders
