// Fixed-length texts and trimming by blanks only.
#include <gtest/gtest.h>

#include "textio/fixed_text.h"

namespace {

// The result has exactly the length asked for: a short text gets blanks at its end, a long one
// loses its end, and length 0 gives an empty text.
TEST(FixedText, PaddedWithBlanksOrCut) {
  EXPECT_EQ(textio::fixed_text("abc", 6), "abc   ");
  EXPECT_EQ(textio::fixed_text("abcdef", 3), "abc");
  EXPECT_EQ(textio::fixed_text("", 2), "  ");
  EXPECT_EQ(textio::fixed_text("abc", 0), "");
  EXPECT_EQ(textio::fixed_text(std::string(150, 'x'), 100), std::string(100, 'x'));
}

// A tab counts as text and stops the trimming, so "\ta " loses only its final blank. A text of
// blanks alone becomes empty.
TEST(FixedText, OnlyTheBlankIsTrimmed) {
  EXPECT_EQ(textio::trim_trailing_blanks("  a b  "), "  a b");
  EXPECT_EQ(textio::trim_trailing_blanks("a\t"), "a\t");
  EXPECT_EQ(textio::trim_trailing_blanks("    "), "");
  EXPECT_EQ(textio::trim_blanks("  a b  "), "a b");
  EXPECT_EQ(textio::trim_blanks("\ta "), "\ta");
  EXPECT_EQ(textio::trim_blanks("   "), "");
  EXPECT_EQ(textio::trim_blanks(""), "");
}

}  // namespace
