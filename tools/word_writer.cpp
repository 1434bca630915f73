/*
 * Pulls blocks from a WordSource and writes their bytes, in the machine's own byte order, to a
 * file descriptor until the bound is reached or writing stops. Each block is fully written before
 * the next is requested, because next_block invalidates the previous one.
 */
#include "tools/word_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

namespace word_writer {
namespace {

enum class WriteStatus { ok, reader_closed, failed };

// Writes every byte of `bytes`, resuming after short writes and interruptions.
WriteStatus write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    } else if (errno == EPIPE) {
      return WriteStatus::reader_closed;
    } else if (errno != EINTR) {
      std::fprintf(stderr, "cannot write the word stream: %s\n", std::strerror(errno));
      return WriteStatus::failed;
    }
  }
  return WriteStatus::ok;
}

}  // namespace

Outcome write_words(word_source::WordSource& source, std::optional<std::uint64_t> bound, int fd) {
  std::uint64_t left = bound.value_or(UINT64_MAX);
  while (left > 0) {
    std::span<const std::uint32_t> block = source.next_block();
    // With 10 words left and a block of 16, only the first 10 go out, so the subtraction below
    // cannot wrap.
    if (block.size() > left) block = block.first(static_cast<std::size_t>(left));
    switch (write_all(fd, std::as_bytes(block))) {
      case WriteStatus::ok: break;
      case WriteStatus::reader_closed: return Outcome::reader_closed;
      case WriteStatus::failed: return Outcome::write_failed;
    }
    if (bound) left -= block.size();
  }
  return Outcome::bound_reached;
}

}  // namespace word_writer
