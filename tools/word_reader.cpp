/*
 * Buffers the input in blocks of up to 2^20 words (4 MiB) and hands them out singly; next calls
 * refill once the block is used up, and refill returns only with at least one word ready.
 */
#include "tools/word_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace word_reader {
namespace {

constexpr std::size_t block_words = std::size_t{1} << 20;

}  // namespace

WordReader::WordReader(std::FILE* input) : input_(input), block_(block_words) {}

std::uint32_t WordReader::next() {
  if (next_ == filled_) refill();
  return block_[next_++];
}

void WordReader::refill() {
  // Must precede the fread, which overwrites filled_ with the new block's size.
  consumed_ += filled_;
  filled_ = std::fread(block_.data(), sizeof(std::uint32_t), block_.size(), input_);
  next_ = 0;
  if (filled_ > 0) return;
  if (std::ferror(input_)) {
    std::fprintf(stderr, "cannot read the word stream after %llu words: %s\n",
                 static_cast<unsigned long long>(consumed_), std::strerror(errno));
  } else {
    std::fprintf(stderr, "the word stream ended after %llu words, before the battery was done\n",
                 static_cast<unsigned long long>(consumed_));
  }
  std::exit(2);
}

}  // namespace word_reader
