// Rows of non-advancing formatted writes: a row call leaves exactly what the same writes one
// value at a time leave, on a file and on standard output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <source_location>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "textio/detail/unit_table.h"
#include "textio/formatted_write.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

using textio::Advance;

constexpr std::int32_t file_unit = 31;

// Values with fields of every kind: small ones (the ready-made fields), negatives, the edges
// of the I5 field and its overflow fillers, and the ends of the integer range.
std::vector<std::int32_t> integer_values(std::size_t count) {
  // clang-format off
  const std::int32_t edges[] = {0,     7,      -42,   99999, 100000, -9999, -10000, 1023, 1024,
                                -1,    12345,  -999,  999,   -1000,  5,     64,
                                std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()};
  // clang-format on
  std::vector<std::int32_t> values;
  for (std::size_t k = 0; k < count; ++k)
    values.push_back(k < std::size(edges) ? edges[k]
                                          : static_cast<std::int32_t>(k * 7919 % 240007) - 120000);
  return values;
}

std::vector<double> real_values(std::size_t count) {
  std::vector<double> values;
  for (const std::int32_t value : integer_values(count)) values.push_back(value / 64.0);
  return values;
}

// A row written by `count` single non-advancing writes, or by one row call.
enum class Form { single_writes, row_call };

template <typename Value>
void write_row(Form form, std::int32_t unit, const textio::Format& format,
               const std::vector<Value>& values, std::ptrdiff_t stride, std::int32_t count) {
  if (form == Form::row_call) {
    textio::write_formatted_row(unit, format, values.data(), stride, count);
    return;
  }
  for (std::int32_t k = 0; k < count; ++k)
    textio::write_formatted(unit, format, values[static_cast<std::size_t>(k * stride)],
                            Advance::no);
}

// What the statements leave on a unit: its bytes, its mark and the records they ended.
struct Outcome {
  std::string bytes;
  bool mark = false;
  std::int64_t records = 0;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << outcome.bytes.size() << " bytes beginning \"" << outcome.bytes.substr(0, 80)
       << "\", mark " << outcome.mark << ", " << outcome.records << " records";
}

std::int64_t record_number(std::int32_t unit) {
  return textio::detail::connection_of(unit)->record_number();
}

// Runs the statements on `unit` and notes the mark and the records ended.
void run_on(std::int32_t unit, const std::function<void(std::int32_t)>& statements,
            Outcome& outcome) {
  const std::int64_t first_record = record_number(unit);
  statements(unit);
  outcome.mark = textio::detail::connection_of(unit)->nonadvancing_mark();
  outcome.records = record_number(unit) - first_record;
}

// The statements on a file that held longer content before, so that the first write must cut
// it; the file as the close leaves it (with the line feed of a pending line).
Outcome on_file(const std::function<void(std::int32_t)>& statements) {
  const test_support::ScratchDirectory directory;
  const std::string path = (directory / "rows.txt").string();
  std::ofstream(path) << std::string(3000, 'x') << '\n';
  Outcome outcome;
  textio::open_unit(file_unit, path);
  run_on(file_unit, statements, outcome);
  textio::close_unit(file_unit);
  outcome.bytes = test_support::file_content(path);
  return outcome;
}

Outcome on_standard_output(const std::function<void(std::int32_t)>& statements) {
  Outcome outcome;
  testing::internal::CaptureStdout();
  run_on(textio::stdout_unit, statements, outcome);
  // Ends the open line, so that the next case starts with a clear mark.
  textio::write_formatted(textio::stdout_unit, "(I1)", 0);
  outcome.bytes = testing::internal::GetCapturedStdout();
  return outcome;
}

struct RowCase {
  const char* format_text;
  std::ptrdiff_t stride;
  std::int32_t count;
};

// A row as the first write (which cuts a file), a row ended by the empty list-directed
// record, one ended by a list-directed record with an item, then an advancing write that
// clears the mark, and a last row left open, whose mark the close or the test sees.
template <typename Value>
std::function<void(std::int32_t)> rows_of(Form form, const RowCase& row,
                                          const std::vector<Value>& values) {
  return [form, row, &values](std::int32_t unit) {
    const textio::Format& format = textio::parsed_format(row.format_text);
    write_row(form, unit, format, values, row.stride, row.count);
    textio::write_list(unit);
    write_row(form, unit, format, values, row.stride, row.count);
    textio::write_list(unit, {"between"});
    textio::write_formatted(unit, "(I2)", 9);
    write_row(form, unit, format, values, row.stride, row.count);
  };
}

template <typename Value>
void expect_same_outcome(const std::vector<RowCase>& cases, const std::vector<Value>& values) {
  for (const RowCase& row : cases) {
    SCOPED_TRACE(testing::Message()
                 << row.format_text << " stride " << row.stride << " count " << row.count);
    EXPECT_EQ(on_file(rows_of(Form::row_call, row, values)),
              on_file(rows_of(Form::single_writes, row, values)));
    EXPECT_EQ(on_standard_output(rows_of(Form::row_call, row, values)),
              on_standard_output(rows_of(Form::single_writes, row, values)));
  }
}

// 1 MiB of buffer holds 209715 fields of five characters and one character of the next;
// a row of 250000 crosses the boundary in the middle of a field, with every format below.
constexpr std::int32_t long_row = 250000;

TEST(FormattedRow, WritesWhatTheSingleWritesWrite) {
  const std::vector<std::int32_t> values = integer_values(3 * long_row);
  std::vector<RowCase> cases;
  for (const char* text : {"(I5)", "(i3)", "(I12)", "('<',I4,'>')", "(I5,'a',I3,'b')"})
    for (const std::int32_t count : {0, 1, 18, long_row})
      for (const std::ptrdiff_t stride : {1, 3}) cases.push_back({text, stride, count});
  // A format whose first data descriptor is for reals: every statement fails on its item.
  cases.push_back({"(F8.3)", 1, 18});
  expect_same_outcome(cases, values);
}

TEST(FormattedRow, WritesRealRowsAsTheSingleWrites) {
  const std::vector<double> values = real_values(3 * long_row / 4);
  std::vector<RowCase> cases;
  for (const std::int32_t count : {0, 1, 18, long_row / 4})
    for (const std::ptrdiff_t stride : {1, 3}) cases.push_back({"(f15.7,',')", stride, count});
  cases.push_back({"(I5)", 1, 18});
  expect_same_outcome(cases, values);
}

struct LinesCase {
  const char* format_text;
  std::ptrdiff_t stride;
  std::int32_t count;
  std::ptrdiff_t line_stride;
  std::int32_t lines;
};

// Lines of one call, or the same rows each ended by the empty list-directed record, after a
// first write that cuts the file, with an advancing write after them.
template <typename Value>
std::function<void(std::int32_t)> lines_of(bool one_call, const LinesCase& c,
                                           const std::vector<Value>& values) {
  return [one_call, c, &values](std::int32_t unit) {
    const textio::Format& format = textio::parsed_format(c.format_text);
    textio::write_list(unit, {"first"});
    if (one_call) {
      textio::write_formatted_lines(unit, format, values.data(), c.stride, c.count, c.line_stride,
                                    c.lines);
    } else {
      for (std::int32_t line = 0; line < c.lines; ++line) {
        textio::write_formatted_row(unit, format, values.data() + line * c.line_stride, c.stride,
                                    c.count);
        textio::write_list(unit);
      }
    }
    textio::write_formatted(unit, "(I2)", 7);
  };
}

// 1 MiB of buffer holds 17476 lines of twelve five-character fields and their ends: 40000
// lines cross the boundary mid-line, with every format below.
TEST(FormattedLines, WriteWhatTheirRowsAndEmptyRecordsWrite) {
  const std::vector<std::int32_t> integers = integer_values(40000 * 12 + 12);
  const std::vector<double> reals = real_values(40000 * 3 + 3);
  std::vector<LinesCase> integer_cases;
  for (const char* text : {"(I5)", "(i3)", "(I12)", "('<',I4,'>')", "(F8.3)"})
    for (const std::int32_t count : {0, 1, 12})
      for (const std::int32_t lines : {0, 1, 40000})
        integer_cases.push_back({text, 1, count, count, lines});
  integer_cases.push_back({"(I5)", 40000, 12, 1, 40000});  // a column-major table, by rows
  for (const LinesCase& c : integer_cases) {
    SCOPED_TRACE(testing::Message() << c.format_text << " count " << c.count << " stride "
                                    << c.stride << " lines " << c.lines);
    EXPECT_EQ(on_file(lines_of(true, c, integers)), on_file(lines_of(false, c, integers)));
    const LinesCase few = {c.format_text, c.stride, c.count, c.line_stride, std::min(c.lines, 9)};
    EXPECT_EQ(on_standard_output(lines_of(true, few, integers)),
              on_standard_output(lines_of(false, few, integers)));
  }
  const LinesCase real_case{"(f15.7,',')", 1, 3, 3, 40000};
  EXPECT_EQ(on_file(lines_of(true, real_case, reals)), on_file(lines_of(false, real_case, reals)));
}

TEST(FormattedRow, EmptyRowChangesNothing) {
  const std::vector<std::int32_t> values = integer_values(4);
  const textio::Format& i5 = textio::parsed_format("(I5)");
  const test_support::ScratchDirectory directory;
  const std::string path = (directory / "kept.txt").string();
  std::ofstream(path) << "former content\n";
  textio::open_unit(file_unit, path);
  textio::write_formatted_row(file_unit, i5, values.data(), 1, 0);
  textio::write_formatted_row(file_unit, i5, values.data(), 1, -3);
  EXPECT_FALSE(textio::detail::connection_of(file_unit)->nonadvancing_mark());
  textio::close_unit(file_unit);
  EXPECT_EQ(test_support::file_content(path), "former content\n");
  // Not even a free unit is looked at.
  textio::write_formatted_row(33, i5, values.data(), 1, 0);
}

TEST(FormattedRowDeathTest, FreeUnitEndsTheRunAsASingleWriteDoes) {
  const std::vector<std::int32_t> values = integer_values(3);
  const textio::Format& i5 = textio::parsed_format("(I5)");
  const std::source_location where = std::source_location::current();
  const std::string report =
      "-F-240/formatted write/unit=33/unit is not connected\\.\n In source "
      "file .*formatted_row_test\\.cpp, at line number " +
      std::to_string(where.line()) + "\n";
  EXPECT_EXIT(textio::write_formatted_row(33, i5, values.data(), 1, 3, where),
              testing::ExitedWithCode(127), report);
  EXPECT_EXIT(textio::write_formatted(33, i5, values[0], Advance::no, where),
              testing::ExitedWithCode(127), report);
}

// Failed statements inside a row are dropped one by one and the run goes on: a unit that
// cannot be written, and a file whose writes fail once its buffer is full.
TEST(FormattedRowDeathTest, FailedStatementsAreDroppedSilently) {
  const std::vector<std::int32_t> values = integer_values(long_row);
  const textio::Format& i5 = textio::parsed_format("(I5)");
  EXPECT_EXIT(
      {
        textio::write_formatted_row(textio::stdin_unit, i5, values.data(), 1, long_row);
        textio::open_unit(file_unit, "/dev/full");
        textio::write_formatted_row(file_unit, i5, values.data(), 1, long_row);
        textio::write_formatted_row(file_unit, i5, values.data(), 1, long_row);
        const bool mark = textio::detail::connection_of(file_unit)->nonadvancing_mark();
        std::_Exit(mark ? 3 : 4);
      },
      testing::ExitedWithCode(3), "^$");
}

}  // namespace
