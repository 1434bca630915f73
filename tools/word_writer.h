// Writes a word stream to standard output in large blocks, endlessly or up to a bound.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/word_source.h"

namespace word_writer {

enum class Outcome {
  bound_reached,  // every requested word was written
  reader_closed,  // the reader closed the pipe (the normal end of an endless stream)
  write_failed,   // any other write error; the message has been reported on standard error
};

// Writes the source's words to file descriptor fd until `bound` words (when given) are out
// or the reader goes away.
Outcome write_words(word_source::WordSource& source, std::optional<std::uint64_t> bound, int fd);

}  // namespace word_writer
