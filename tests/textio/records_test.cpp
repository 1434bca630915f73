// List-directed records: leading blanks, separators, joined texts and the wraps at 80.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/textio/unit_file.h"
#include "textio/formatted_write.h"
#include "textio/records.h"

namespace {

// Each test runs write statements on a unit through `written_to_file` and compares the resulting
// text with a literal built by hand. `RecordCase` feeds the table of single statements, while the
// later tests chain several statements on one unit. `field` supplies the twelve-character form of
// an integer, so expected texts show separators and leading blanks apart from it.
struct RecordCase {
  const char* description;
  std::initializer_list<textio::ListItem> items;
  std::string records;
};

std::string field(std::int32_t value) {
  std::string text = std::to_string(value);
  // The longest 32-bit integer, -2147483648, takes 11 characters, so the blank count stays at
  // least 1 and the unsigned subtraction cannot wrap.
  return std::string(12 - text.size(), ' ') + text;
}

TEST(ListDirectedWrite, RecordsAndWraps) {
  const std::string text57(57, 'a'), text58(58, 'b'), text66(66, 'c'), text78(78, 'd');
  const std::string long_text(100, 'e');
  const std::string usage = " <arg1> <arg2> <arg3>";
  std::string six_fields;
  for (std::int32_t value = 0; value <= 5; ++value) six_fields += std::string(" ") + field(value);
  // A piece moves to a new record if it would bring the current one to 80 characters: 1 + 57 + 21
  // = 79 stays, 1 + 58 + 21 = 80 wraps. The separator is a piece of its own, so after 78
  // characters it moves too and follows the new leading blank. The lists' backing arrays live as
  // long as this array; cases copied into a longer-lived container would dangle.
  const RecordCase cases[] = {
      {"text and integer", {"num_args:", 3}, std::string(" num_args: ") + field(3) + "\n"},
      {"trailing blank kept",
       {"balls, bins: ", 2, 3},
       std::string(" balls, bins:  ") + field(2) + std::string(" ") + field(3) + "\n"},
      {"no item", {}, " \n"},
      {"one empty text", {""}, " \n"},
      {"79 characters stay one record", {text57, usage}, " " + text57 + usage + "\n"},
      {"the item reaching 80 wraps", {text58, usage}, " " + text58 + "\n " + usage + "\n"},
      {"empty text, then text", {"", usage}, " " + usage + "\n"},
      {"seven integers", {0, 1, 2, 3, 4, 5, 6}, six_fields + " \n " + field(6) + "\n"},
      {"a long first piece is never split", {long_text}, " " + long_text + "\n"},
      {"a long later piece moves whole", {"x", long_text}, " x\n " + long_text + "\n"},
      {"texts joined", {"a", "b", "c"}, " abc\n"},
      {"integer between texts", {"a", 1, "b"}, " a " + field(1) + " b\n"},
      {"the item wraps, the separator stays", {text66, 1}, " " + text66 + " \n " + field(1) + "\n"},
      {"the separator wraps", {text78, 1}, " " + text78 + "\n  " + field(1) + "\n"},
      {"the smallest integer", {-2147483647 - 1}, std::string(" ") + field(-2147483647 - 1) + "\n"},
  };
  for (const RecordCase& c : cases) {
    const std::string written =
        textio_test::written_to_file([&](std::int32_t unit) { textio::write_list(unit, c.items); });
    EXPECT_EQ(written, c.records) << c.description;
  }
}

// Each record has 71 characters, so a length carried over from the first statement would show as
// an extra wrap in the second.
TEST(ListDirectedWrite, StatementsAreRecordsOfTheirOwn) {
  EXPECT_EQ(textio_test::written_to_file([](std::int32_t unit) {
              textio::write_list(unit, {std::string(70, 'a')});
              textio::write_list(unit, {std::string(70, 'b')});
            }),
            " " + std::string(70, 'a') + "\n " + std::string(70, 'b') + "\n");
}

// A list-directed write after non-advancing fields continues their line with its own
// leading blank; it leaves the mark as it found it.
TEST(ListDirectedWrite, ContinuesANonAdvancingLine) {
  // The first line feed ends the list-directed record; the second is the one a close adds while
  // the mark is still set.
  EXPECT_EQ(textio_test::written_to_file([](std::int32_t unit) {
              textio::write_formatted(unit, "(I5)", 7, textio::Advance::no);
              textio::write_formatted(unit, "(I5)", -42, textio::Advance::no);
              textio::write_list(unit);
            }),
            "    7  -42 \n\n");
  // The text is the first piece, so it stays although it and its blank already make 80 characters;
  // the separator after it then wraps.
  EXPECT_EQ(textio_test::written_to_file([](std::int32_t unit) {
              textio::write_formatted(unit, "(I5)", 7, textio::Advance::no);
              textio::write_list(unit, {std::string(79, 'x'), 1});
            }),
            "    7 " + std::string(79, 'x') + "\n  " + field(1) + "\n\n");
}

}  // namespace
