// Format texts: the parser, the cache, and formatted writes with their non-advancing rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/textio/unit_file.h"
#include "textio/formatted_write.h"
#include "textio/records.h"

namespace {

using textio::Advance;
using Kind = textio::Format::Descriptor::Kind;

// A plain copy of one descriptor that the tests can write out and compare. Members that a kind
// does not use are expected to be 0 or empty.
struct Parsed {
  Kind kind;
  std::int32_t width;
  std::int32_t fraction_digits;
  std::string literal;
};

std::vector<Parsed> parsed(const std::string& text) {
  std::vector<Parsed> result;
  // The format is held in a variable so that it lives through the loop over its descriptors. If
  // the text was refused, value() throws and the test fails there.
  const std::optional<textio::Format> format = textio::parse_format(text);
  for (const auto& d : format.value().descriptors())
    result.push_back({d.kind, d.width, d.fraction_digits, d.literal});
  return result;
}

// Must stay in the namespace of Parsed, where the comparison of two vectors finds it through its
// argument type.
bool operator==(const Parsed& a, const Parsed& b) {
  return a.kind == b.kind && a.width == b.width && a.fraction_digits == b.fraction_digits &&
         a.literal == b.literal;
}

// Blanks around the parts are ignored, and a doubled quote inside a literal stands for one. An
// empty literal still yields a descriptor, whereas "()" yields none.
TEST(FormatParser, ReadsTheDescriptorsInEitherCase) {
  const Parsed i5{Kind::integer, 5, 0, ""};
  const Parsed f15_7{Kind::fixed, 15, 7, ""};
  const Parsed comma{Kind::literal, 0, 0, ","};
  EXPECT_EQ(parsed("(I5)"), std::vector<Parsed>{i5});
  EXPECT_EQ(parsed("(i5)"), std::vector<Parsed>{i5});
  EXPECT_EQ(parsed("(I10)"), (std::vector<Parsed>{{Kind::integer, 10, 0, ""}}));
  EXPECT_EQ(parsed("(f15.7,',')"), (std::vector<Parsed>{f15_7, comma}));
  EXPECT_EQ(parsed(" ( F15.7 , ',' ) "), (std::vector<Parsed>{f15_7, comma}));
  EXPECT_EQ(parsed("('it''s',I5)"), (std::vector<Parsed>{{Kind::literal, 0, 0, "it's"}, i5}));
  EXPECT_EQ(parsed("('')"), (std::vector<Parsed>{{Kind::literal, 0, 0, ""}}));
  EXPECT_EQ(parsed("()"), std::vector<Parsed>{});
}

// Among the refused texts are a zero or missing width, an incomplete F, an unknown letter, a stray
// or missing comma, an unclosed literal, text after the closing parenthesis and a number that is
// too large.
TEST(FormatParser, RefusesWhatIsNoFormatText) {
  for (const char* text :
       {"", "I5", "(I5", "I5)", "(I0)", "(I)", "(F15)", "(F15.)", "(F.7)", "(X5)", "(I5,)", "(,I5)",
        "(I5 I5)", "('abc)", "(I5)x", "(I99999)", "(F10.5000)", "(I-5)"})
    EXPECT_FALSE(textio::parse_format(text).has_value()) << text;
}

// Comparing addresses shows whether the same object comes back. A separate string with equal
// characters must find it, so the lookup goes by content; "(i7)" is another text and gets its own
// entry, although letter case makes no difference to the parser.
TEST(FormatCache, ParsesEachTextOnce) {
  const textio::Format& first = textio::parsed_format("(I7)");
  EXPECT_EQ(&first, &textio::parsed_format(std::string("(I7)")));
  EXPECT_NE(&first, &textio::parsed_format("(i7)"));
}

TEST(FormattedWrite, AdvancingI5RecordsMatchTheTable) {
  const std::int32_t values[] = {0,      7,     -42,    99999,
                                 100000, -9999, -10000, std::numeric_limits<std::int32_t>::min()};
  const std::string written = textio_test::written_to_file([&](std::int32_t unit) {
    for (const std::int32_t value : values) textio::write_formatted(unit, "(I5)", value);
  });
  EXPECT_EQ(written, "    0\n    7\n  -42\n99999\n*****\n-9999\n*****\n*****\n");
}

// The matrix writer's rows: the fields, then the empty list-directed record's blank and line
// feed; the mark stays set, so the close adds the empty last line.
TEST(FormattedWrite, RowsOfNonAdvancingFieldsEndWithTheEmptyRecord) {
  // Both references are used through all the writes below, and the first is held while the second
  // text is looked up, so a cached format must stay where it is.
  const textio::Format& i5 = textio::parsed_format("(I5)");
  const textio::Format& f15_7 = textio::parsed_format("(f15.7,',')");
  EXPECT_EQ(textio_test::written_to_file([&](std::int32_t unit) {
              for (const std::int32_t row : {0, 1}) {
                // Row 0 writes 2, 0 and -10000, and row 1 writes 1, 1 and -10000. The last value
                // needs six characters, so it shows that a filled field leaves the line open like
                // any other.
                for (const std::int32_t value : {2 - row, row, -10000})
                  textio::write_formatted(unit, i5, value, Advance::no);
                textio::write_list(unit);
              }
            }),
            "    2    0***** \n    1    1***** \n\n");
  EXPECT_EQ(textio_test::written_to_file([&](std::int32_t unit) {
              textio::write_formatted(unit, f15_7, 1.5, Advance::no);
              textio::write_formatted(unit, f15_7, -2.25, Advance::no);
              textio::write_list(unit);
              textio::write_formatted(unit, f15_7, 100.0, Advance::no);
              textio::write_formatted(unit, f15_7, 3.0, Advance::no);
              textio::write_list(unit);
            }),
            "      1.5000000,     -2.2500000, \n    100.0000000,      3.0000000, \n\n");
}

// The two cases differ in how the line ends. The advancing formatted write clears the mark, so
// nothing follows its line feed; the list-directed write ends the line but leaves the mark set,
// and an empty last line follows.
TEST(FormattedWrite, AdvancingWriteEndsTheOpenLineAndClearsTheMark) {
  EXPECT_EQ(textio_test::written_to_file([](std::int32_t unit) {
              textio::write_formatted(unit, "(I5)", 1, Advance::no);
              textio::write_formatted(unit, "(I5)", 2, Advance::no);
              textio::write_formatted(unit, "(I5)", 3);
            }),
            "    1    2    3\n");
  EXPECT_EQ(textio_test::written_to_file([](std::int32_t unit) {
              textio::write_formatted(unit, "(I5)", 1, Advance::no);
              textio::write_list(unit, {"x", 2});
            }),
            "    1 x            2\n\n");
}

// With a single item, writing goes on through the literals after it and stops at the next data
// descriptor. In the second format that is the second I3, so 'a' is written and 'b' is not.
TEST(FormattedWrite, LiteralsAroundTheItemUpToTheNextDataDescriptor) {
  EXPECT_EQ(textio_test::written_to_file([](std::int32_t unit) {
              textio::write_formatted(unit, "('<',I3,'>')", 5);
              textio::write_formatted(unit, "(I3,'a',I3,'b')", 6);
              // The double nearest to -1.005 lies slightly closer to zero than the half, so two
              // fraction digits give -1.00.
              textio::write_formatted(unit, "('x=',F6.2,' ; ',I2)", -1.005);
            }),
            "<  5>\n  6a\nx= -1.00 ; \n");
}

// Records longer than a file buffer go out whole and in order.
TEST(FormattedWrite, LongRunsCrossTheBufferBoundary) {
  // Each row takes 5 + 5 + 2 = 12 bytes, so the file reaches 1,440,000 bytes before its last line
  // feed.
  constexpr int rows = 120000;
  std::string expected;
  char line[16];
  for (int row = 0; row < rows; ++row) {
    // Row 3, for example, gives "    3   -3 " and a line feed. The values have at most two
    // characters, so "%5d" agrees with I5 and no field overflows.
    std::snprintf(line, sizeof line, "%5d%5d \n", row % 10, -(row % 10));
    expected += line;
  }
  // No advancing formatted write occurs, so the mark is still set at the close and one empty line
  // ends the file.
  expected += '\n';
  const textio::Format& i5 = textio::parsed_format("(I5)");
  EXPECT_EQ(textio_test::written_to_file([&](std::int32_t unit) {
              for (int row = 0; row < rows; ++row) {
                textio::write_formatted(unit, i5, row % 10, Advance::no);
                textio::write_formatted(unit, i5, -(row % 10), Advance::no);
                textio::write_list(unit);
              }
            }),
            expected);
}

}  // namespace
