// The three orders in which libgpurng's streams are written for the batteries.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/device_draws.h"
#include "tools/word_source.h"

namespace saru_orders {

// Generators in the library's own layout: for each draw k, the words of generators
// 0 .. count - 1 in turn (with one generator, that generator's own sequence).
class LayoutOrder : public word_source::WordSource {
 public:
  LayoutOrder(std::int32_t count, std::int32_t seed);
  std::span<const std::uint32_t> next_block() override;

 private:
  device_draws::DeviceDraws draws_;
  std::vector<std::uint32_t> block_;
};

// Generator 0 under seed s and under seed s ^ (1 << bit), word by word in turn: draw k of
// the first, then draw k of the second.
class SeedBitOrder : public word_source::WordSource {
 public:
  SeedBitOrder(std::int32_t seed, int bit);
  std::span<const std::uint32_t> next_block() override;

 private:
  device_draws::DeviceDraws plain_;
  device_draws::DeviceDraws flipped_;
  std::vector<std::uint32_t> block_;
};

}  // namespace saru_orders
