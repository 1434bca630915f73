// The ends of a run, seen from outside: the scenario program runs as a child process, and
// its standard output, standard error, exit status and files are compared byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

using test_support::ChildResult;
using test_support::Environment;
using test_support::file_content;

// Runs the scenario program once per case, with the scenario's name as first argument, and
// compares what it leaves behind with texts assembled by small helpers. `RunEnd` gives each test
// its own directory, which all its runs share. Where a report names a source line, the child
// usually announces that line on standard output first; `announced_line` picks it out and the
// expected report is built from it. Reports from the clean-up have no such announcement and are
// checked by `expect_clean_up_report`.
const std::string child_source = "tests/textio/textio_child.cpp";

// The scenario program in the test's directory, with the stop report shown unless
// `environment` says otherwise, and its standard output sent to `standard_output_file` when
// one is given.
class RunEnd : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& arguments, Environment environment = {},
                  const std::filesystem::path& standard_output_file = {}) const {
    // This entry goes in front so that a case's own NO_STOP_MESSAGE comes after it and prevails.
    // Without it, a setting inherited from the shell that runs the tests could silence the stop
    // reports they expect.
    environment.insert(environment.begin(), {"NO_STOP_MESSAGE", std::nullopt});
    return test_support::run_program({.program = TEXTIO_CHILD_PROGRAM,
                                      .program_name = TEXTIO_CHILD_PROGRAM,
                                      .args = arguments,
                                      .directory = directory_.path(),
                                      .environment = std::move(environment),
                                      .standard_output_file = standard_output_file});
  }
  std::string file(const std::string& name) const { return file_content(directory_ / name); }

  // The test framework builds a new fixture for each test, so files never pass from one test to
  // another, but they do pass between the runs of one test.
  test_support::ScratchDirectory directory_;
};

// The number in the scenario's "line:" record: the line that its report must name.
std::string announced_line(const std::string& standard_output) {
  const std::size_t record = standard_output.find(" line:");
  // The placeholder keeps a missing record from throwing in `substr`; it reaches the expected
  // texts, whose comparison then fails and shows the real output.
  if (record == std::string::npos) return "?";
  // The search starts just past the six characters of " line:" and skips the padding, so " line:
  // 57" gives "57".
  const std::size_t number = standard_output.find_first_not_of(' ', record + 6);
  const std::size_t end = standard_output.find('\n', record);
  return standard_output.substr(number, end - number);
}

bool is_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string line_record(const std::string& line) {
  // The 13 characters are the separator and a twelve-character integer field: "57" gets 11 blanks
  // before it.
  return " line:" + std::string(13 - line.size(), ' ') + line + "\n";
}

std::string source_line(const std::string& line) {
  // The path must be spelled as the child's reports spell it, since the whole line is compared.
  return " In source file " + child_source + ", at line number " + line + "\n";
}

std::string connection_line(const std::string& name, int record) {
  // The record number is one more than the records already ended: standard output stands at 2 once
  // the "line:" record is written. Names are taken as given, so callers add the trailing blank of
  // "stdin " and "stdout " themselves.
  return " File name = " + name +
         "    formatted, sequential access   record = " + std::to_string(record) + "\n";
}

struct StopCase {
  std::vector<std::string> flags;
  std::string warnings;
};

TEST_F(RunEnd, StopReportWarnsOfEachRaisedFlagInItsOrder) {
  const auto warning = [](const char* flag) {
    return std::string("Warning: ieee_") + flag + " is signaling\n";
  };
  // Raising overflow or underflow is expected to bring the inexact warning with it. The last case
  // raises the flags in the reverse of the report's order, so a report that followed the order of
  // raising would fail.
  const StopCase cases[] = {
      {{}, ""},
      {{"invalid"}, warning("invalid")},
      {{"denorm"}, warning("denorm")},
      {{"divide_by_zero"}, warning("divide_by_zero")},
      {{"overflow"}, warning("overflow") + warning("inexact")},
      {{"underflow"}, warning("underflow") + warning("inexact")},
      {{"inexact"}, warning("inexact")},
      {{"x87_divide_by_zero"}, warning("divide_by_zero")},
      {{"inexact", "underflow", "overflow", "divide_by_zero", "denorm", "invalid"},
       warning("invalid") + warning("denorm") + warning("divide_by_zero") + warning("overflow") +
           warning("underflow") + warning("inexact")},
  };
  for (const StopCase& c : cases) {
    std::vector<std::string> arguments{"stop_after_flags"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const ChildResult result = run(arguments);
    // With no flags, `back()` is the scenario's name, so the failure message has a label in that
    // case too.
    EXPECT_EQ(result.err, c.warnings + "RUN STOP\n") << arguments.back();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST_F(RunEnd, NoStopMessageSilencesTheStopWhateverItsValue) {
  // Both an empty value and "0" must silence the report: what counts is that the variable is set.
  for (const char* setting : {"", "0"}) {
    const ChildResult result =
        run({"stop_after_flags", "divide_by_zero"}, {{"NO_STOP_MESSAGE", setting}});
    EXPECT_EQ(result.err, "") << "NO_STOP_MESSAGE=" << setting;
    EXPECT_EQ(result.exit_status, 0);
  }
  // Only the report is silenced; records written before the stop must still come out.
  const ChildResult result = run({"stop_after_output"}, {{"NO_STOP_MESSAGE", ""}});
  EXPECT_EQ(result.out, " before the stop\n");
}

TEST_F(RunEnd, StopWithAMessageAlwaysWritesIt) {
  // The empty environment leaves the variable unset through `run`, the other sets it, and the
  // message and status 3 must be the same in both.
  for (const Environment& environment : {Environment{}, Environment{{"NO_STOP_MESSAGE", ""}}}) {
    const ChildResult result = run({"stop_with_message"}, environment);
    EXPECT_EQ(result.err, "cannot go on\n");
    EXPECT_EQ(result.exit_status, 3);
  }
}

TEST_F(RunEnd, StandardOutputKeepsTheOrderOfPrintedText) {
  const ChildResult result = run({"mix_with_printf"});
  // The text comes out this way only if unit writes and `printf` reach standard output in call
  // order; a separate buffer left unflushed between them would move one past the other. The
  // non-advancing field has no line feed, so the printed text continues its line.
  EXPECT_EQ(result.out, "printed first\n record\nprinted between\n    1 printed after the field\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(RunEnd, ArgumentsAreCutOrPaddedAndMissingOnesBlank) {
  const ChildResult result =
      run({"show_arguments", "one", "", "exactly12chr", "longer than twelve"});
  // Twelve blanks are added before the cut to 12, so one expression covers a program path shorter
  // or longer than the field.
  const std::string program =
      (std::string(TEXTIO_CHILD_PROGRAM) + std::string(12, ' ')).substr(0, 12);
  const std::string blanks(12, ' ');
  // The count leaves out the program name but includes the empty argument. Of the three blank
  // lines, the middle one is that empty argument; the first and last stand for arguments that do
  // not exist. "show_arguments" has 14 characters and loses its last two.
  EXPECT_EQ(result.out,
            " count:            5\n"
            " [" +
                blanks +
                "]\n"
                " [" +
                program +
                "]\n"
                " [show_argumen]\n"
                " [one         ]\n"
                " [" +
                blanks +
                "]\n"
                " [exactly12chr]\n"
                " [longer than ]\n"
                " [" +
                blanks + "]\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(RunEnd, ConversionErrorsOfTheInternalRead) {
  for (const char* text :
       {"2147483648", "99999999999", "abc", "2.5", "1e3", "\t1", "+-1", "1-", "1 2 x"}) {
    const ChildResult result = run({"read_argument", text});
    const std::string line = announced_line(result.out);
    // The output must end with the "line:" record, which shows that the run ended at the read and
    // no "read:" record followed.
    EXPECT_EQ(result.out, line_record(line)) << text;
    EXPECT_EQ(result.err, "TEXTIO-F-231/formatted read/internal file/error on data conversion.\n" +
                              source_line(line))
        << text;
    EXPECT_EQ(result.exit_status, 127) << text;
  }
  // Blanks between digits are skipped and do not end the number, so " -2 5 " reads as -25, whereas
  // "1 2 x" above fails on its letter.
  const ChildResult valid = run({"read_argument", " -2 5 "});
  EXPECT_EQ(valid.out, line_record(announced_line(valid.out)) + " read:          -25\n");
  EXPECT_EQ(valid.exit_status, 0);
}

struct FatalCase {
  std::vector<std::string> arguments;
  std::string records_before;  // standard output before the "line:" record
  std::string report_head;     // the report before its source line
};

std::string platform_lines(int error, const std::string& statement, const std::string& unit) {
  // The wording comes from `strerror` in the test process, so no platform text is fixed here. Such
  // reports carry no number after "F-"; the platform's error number stands at the end instead.
  return "TEXTIO/stdio: " + std::string(std::strerror(error)) + "\nTEXTIO-F-/" + statement +
         "/unit=" + unit + "/error code returned by host stdio - " + std::to_string(error) + ".\n";
}

TEST_F(RunEnd, FatalReportsNameErrorStatementUnitFileAndSource) {
  // The two /dev/full cases differ in when the buffer is written out: a little output stays
  // buffered until the close, which then reports the failure, while filling the buffer makes the
  // write itself fail. The connection line with its record number is expected only for a unit that
  // is connected; a failed open gives just the file name.
  const FatalCase cases[] = {
      {{"open_twice", "table.txt"},
       "",
       "TEXTIO-F-207/OPEN/unit=21/file is already connected to another unit.\n"
       " File name = table.txt\n"},
      {{"open_blank_name"}, "", "TEXTIO-F-211/OPEN/unit=20/invalid file name.\n File name = \n"},
      {{"open_in_missing_directory"},
       "",
       platform_lines(ENOENT, "OPEN", "20") + " File name = missing/table.txt\n"},
      {{"write_to_full_device"},
       "",
       platform_lines(ENOSPC, "CLOSE", "20") + connection_line("/dev/full", 3)},
      {{"fill_full_device"},
       "",
       platform_lines(ENOSPC, "list-directed write", "20") + connection_line("/dev/full", 1)},
      {{"write_to_unconnected_unit"},
       "",
       "TEXTIO-F-240/list-directed write/unit=33/unit is not connected.\n"},
      {{"write_fields_to_unconnected_unit"},
       "",
       "TEXTIO-F-240/formatted write/unit=33/unit is not connected.\n"},
      {{"write_to_standard_input"},
       "",
       "TEXTIO-F-241/list-directed write/unit=5/unit is not connected for writing.\n" +
           connection_line("stdin ", 1)},
      {{"write_parse_error"}, "", "TEXTIO-F-250/FORMAT/format text=(I5/invalid format text.\n"},
      {{"write_mismatched_item"},
       "",
       "TEXTIO-F-251/formatted write/unit=6/format has no edit descriptor for the item.\n" +
           connection_line("stdout ", 2)},
      {{"read_with_real_descriptor"},
       "",
       "TEXTIO-F-251/formatted read/internal file/format has no edit descriptor for the item.\n"},
      {{"open_without_memory", "table.txt"},
       " before the open\n",
       "TEXTIO-F-210/OPEN/unit=20/dynamic memory allocation failed.\n File name = table.txt\n"},
  };
  for (const FatalCase& c : cases) {
    const ChildResult result = run(c.arguments);
    // The line number is taken from the child's own output, so editing the child does not break
    // the table, yet the report must still name the very line announced.
    const std::string line = announced_line(result.out);
    EXPECT_EQ(result.out, c.records_before + line_record(line)) << c.arguments[0];
    EXPECT_EQ(result.err, c.report_head + source_line(line)) << c.arguments[0];
    EXPECT_EQ(result.exit_status, 127) << c.arguments[0];
  }
}

// The buffer of a connection is had before its file is opened: an open refused for memory
// creates no file.
TEST_F(RunEnd, AnOpenRefusedForMemoryCreatesNoFile) {
  // The status is checked as well, because a child that failed to reach the open would also leave
  // no file.
  EXPECT_EQ(run({"open_without_memory", "table.txt"}).exit_status, 127);
  EXPECT_FALSE(std::filesystem::exists(directory_ / "table.txt"));
}

// The report of a failure in the end-of-run clean-up names the clean-up's own source line.
void expect_clean_up_report(const ChildResult& result, const std::string& head) {
  const std::string source = " In source file textio/units.cpp, at line number ";
  const std::string& report = result.err;
  // A mismatch returns from this function here, before the `substr` below could start past the end
  // of a shorter report.
  ASSERT_EQ(report.substr(0, head.size() + source.size()), head + source);
  // The clean-up's line is not announced, so any number is accepted. The final 1 drops the line
  // feed: for a remainder of "123\n" it takes "123". If nothing follows the head, the length wraps
  // to the largest value and `substr` gives an empty text, which `is_number` refuses.
  EXPECT_TRUE(is_number(
      report.substr(head.size() + source.size(), report.size() - head.size() - source.size() - 1)))
      << report;
  EXPECT_EQ(report.back(), '\n');
  EXPECT_EQ(result.exit_status, 127);
}

// The clean-up writes what is still buffered; when the platform refuses it, the run ends
// with the report of the close instead of losing it silently: for a file, and for standard
// output.
TEST_F(RunEnd, FailuresDuringTheCleanUpAreReported) {
  // The stop report comes first and the failed close after it, and the status becomes 127 in place
  // of the 0 of an ordinary stop.
  expect_clean_up_report(
      run({"stop_with_full_device"}),
      "RUN STOP\n" + platform_lines(ENOSPC, "CLOSE", "20") + connection_line("/dev/full", 2));
  // Standard output itself goes to the full device here, so only standard error and the status can
  // be checked.
  const ChildResult full_output = run({"stop_after_output"}, {}, "/dev/full");
  expect_clean_up_report(full_output, "RUN STOP\n" + platform_lines(ENOSPC, "CLOSE", "6") +
                                          connection_line("stdout ", 2));
}

TEST_F(RunEnd, SubscriptCheckReport) {
  const ChildResult result = run({"check_subscript_outside"});
  const std::string line = announced_line(result.out);
  EXPECT_EQ(result.out, " before the check\n" + line_record(line));
  // This report puts file and line in parentheses, so it is spelled out here and not built with
  // `source_line`.
  EXPECT_EQ(result.err, "0: Subscript out of range for array iui (" + child_source + ": " + line +
                            ")\n"
                            "    subscript=4, lower bound=1, upper bound=3, dimension=2\n");
  EXPECT_EQ(result.exit_status, 127);
}

TEST_F(RunEnd, AllocationReport) {
  const ChildResult result = run({"allocate_too_much"});
  EXPECT_EQ(result.out, " before the allocation\n");
  // The request is 2^60 bytes. The report names no source line, so the scenario is expected to
  // announce none.
  EXPECT_EQ(result.err, "0: ALLOCATE: 1152921504606846976 bytes requested; not enough memory\n");
  EXPECT_EQ(result.exit_status, 127);
}

// Normal end and stop close the files, giving an open line its line feed; standard output
// gets none. A fatal end closes nothing: a file being written keeps its former content.
TEST_F(RunEnd, CleanUpClosesFilesButNotStandardOutput) {
  const ChildResult normal = run({"end_with_open_lines", "normal.txt"});
  EXPECT_EQ(file("normal.txt"), "    7\n");
  EXPECT_EQ(normal.out, "    8");
  EXPECT_EQ(normal.err, "");
  EXPECT_EQ(normal.exit_status, 0);

  const ChildResult stop = run({"stop_with_open_line", "stop.txt"});
  EXPECT_EQ(file("stop.txt"), " first record\n    9\n");
  EXPECT_EQ(stop.err, "RUN STOP\n");
  EXPECT_EQ(stop.exit_status, 0);

  // The file being written keeps its former content, and its new content goes with the end.
  std::ofstream(directory_ / "fatal.txt") << "former\n";
  const ChildResult fatal = run({"fail_with_open_line", "fatal.txt"});
  const std::string line = announced_line(fatal.out);
  EXPECT_EQ(file("fatal.txt"), "former\n");
  EXPECT_EQ(fatal.out, " before the failure\n" + line_record(line));
  EXPECT_EQ(fatal.exit_status, 127);
  // The other two names come from the runs above in the same directory. The exact list also shows
  // that the fatal end left no extra file with the unfinished content.
  EXPECT_EQ(test_support::names_in(directory_.path()),
            (std::vector<std::string>{"fatal.txt", "normal.txt", "stop.txt"}));
}

}  // namespace
