// A source of 32-bit words, delivered one block at a time.
#pragma once

#include <cstdint>
#include <span>

namespace word_source {

class WordSource {
 public:
  virtual ~WordSource() = default;
  // The next block of the stream; it stays valid until the next call.
  virtual std::span<const std::uint32_t> next_block() = 0;
};

}  // namespace word_source
