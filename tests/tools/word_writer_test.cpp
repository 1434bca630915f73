/*
 * Drives write_words into a temporary file, a pipe without a reader and an invalid descriptor,
 * checking the outcome returned for each. The counting source makes a lost, repeated or surplus
 * word visible in the file.
 */
#include "tools/word_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// Blocks of 5 words counting up from 0, so that every word tells its position.
class CountingSource : public word_source::WordSource {
 public:
  std::span<const std::uint32_t> next_block() override {
    // next_ carries over between calls, so the second block is 5 to 9; it overwrites the storage
    // that the earlier span views.
    for (std::uint32_t& word : block_) word = next_++;
    return block_;
  }

 private:
  std::vector<std::uint32_t> block_ = std::vector<std::uint32_t>(5);
  std::uint32_t next_ = 0;
};

std::vector<std::uint32_t> words_in(std::FILE* file) {
  std::rewind(file);
  // Room for more than the 12 expected words, so that a surplus shows.
  std::vector<std::uint32_t> words(64);
  words.resize(std::fread(words.data(), sizeof(std::uint32_t), words.size(), file));
  return words;
}

TEST(WordWriter, BoundedModeWritesExactlyTheBoundAcrossBlocks) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  CountingSource source;
  // Two whole blocks give 10 words, and the third is cut after 2.
  EXPECT_EQ(word_writer::write_words(source, 12, fileno(file)),
            word_writer::Outcome::bound_reached);
  const std::vector<std::uint32_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(words_in(file), expected);
  std::fclose(file);
}

TEST(WordWriter, EndlessModeStopsWhenTheReaderCloses) {
  // Under the default action the signal would end the test process before the write could return
  // EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  CountingSource source;
  EXPECT_EQ(word_writer::write_words(source, std::nullopt, ends[1]),
            word_writer::Outcome::reader_closed);
  ::close(ends[1]);
}

TEST(WordWriter, ReportsOtherWriteErrors) {
  CountingSource source;
  testing::internal::CaptureStderr();
  EXPECT_EQ(word_writer::write_words(source, 3, -1), word_writer::Outcome::write_failed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cannot write the word stream: Bad file descriptor\n");
}

}  // namespace
