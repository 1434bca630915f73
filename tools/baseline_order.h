// The baseline stream: std::mt19937_64's own sequence, through the same word extraction as
// libgpurng's streams.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tools/word_source.h"

namespace baseline_order {

class Mt19937Order : public word_source::WordSource {
 public:
  explicit Mt19937Order(std::uint32_t seed);
  std::span<const std::uint32_t> next_block() override;

 private:
  std::mt19937_64 engine_;
  std::vector<std::uint32_t> block_;
};

}  // namespace baseline_order
