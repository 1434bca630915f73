// The internal read with an Iw descriptor. Conversion errors end the run: they are tested
// with the scenario program in run_end_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "textio/fixed_text.h"
#include "textio/internal_read.h"

namespace {

struct ReadCase {
  std::string text;
  const char* format;
  std::int32_t value;
};

TEST(InternalRead, I10FieldsOfAHundredCharacterText) {
  const ReadCase cases[] = {
      {"007", "(I10)", 7},
      {"+2", "(I10)", 2},
      {"-1", "(I10)", -1},
      {" 3", "(I10)", 3},
      {"- 5", "(I10)", -5},
      {"1 2", "(I10)", 12},
      {"12,5", "(I10)", 12},
      {",5", "(I10)", 0},
      {"", "(I10)", 0},
      {"   ", "(I10)", 0},
      {"-", "(I10)", 0},
      {"+ ", "(I10)", 0},
      {"12345678901", "(I10)", 1234567890},  // the eleventh character is never examined
      {"-2147483648", "(I10)", -214748364},  // the same rule for the smallest value
      {"-2147483648", "(I11)", -2147483647 - 1},
      {"2147483647", "(I10)", 2147483647},
      {"1234567890x", "(I10)", 1234567890},
      {"  -0000012", "(i10)", -12},
      {"98", "(I1)", 9},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(textio::read_internal_int(textio::fixed_text(c.text, 100), c.format), c.value)
        << '"' << c.text << "\" with " << c.format;
    EXPECT_EQ(textio::read_internal_int(c.text, c.format), c.value)
        << '"' << c.text << "\" unpadded with " << c.format;
  }
}

}  // namespace
