// Reads 32-bit words from standard input in large blocks, one word at a time for the caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace word_reader {

class WordReader {
 public:
  explicit WordReader(std::FILE* input);
  // The next word of the input. When the input ends or fails, reports it on standard error
  // with the number of words read and ends the process with status 2: a battery cannot be
  // finished on fewer words.
  std::uint32_t next();

 private:
  void refill();

  std::FILE* input_;
  std::vector<std::uint32_t> block_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t consumed_ = 0;
};

}  // namespace word_reader
