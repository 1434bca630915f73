// occgen run as a child process: standard output, standard error, exit status and the bytes
// of the table file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/occgen_run.h"

namespace {

using test_support::ChildResult;
using test_support::is_report_ending_in_line_number;
using test_support::list_integer_field;
using test_support::num_args_record;

// Runs the occgen program with chosen arguments and compares what it leaves behind with exact
// expected text. A full run reports the argument count, reads the two counts, enumerates the
// table, reports the sizes and writes the file. The failure tests show how far a run got by which
// of these outputs are present. The expected reports are put together by the two record functions
// here, and the fixture supplies the child process and the files it works on.
std::string counts_record(const std::string& label, long first, long second) {
  return " " + label + " " + list_integer_field(first) + " " + list_integer_field(second) + "\n";
}

std::string report_records(long balls, long bins, long irows, long icols) {
  return counts_record("balls, bins: ", balls, bins) +
         counts_record("irows, icols: ", irows, icols);
}

const std::string usage_tail =
    " <arg1> = num channels\n"
    " <arg2> = num states per channel\n"
    " <arg3> = output filename\n";

// Expected on standard error when a run reaches its stop; usage runs and refused tables end
// without it.
const std::string stop_banner = "RUN STOP\n";

// Each count is right-aligned in five columns, each row ends with a blank and a newline, and an
// empty line closes the file: 6 rows of 3 * 5 + 2 = 17 bytes plus 1 make 103.
const std::string two_in_three_file =
    "    2    0    0 \n"
    "    1    1    0 \n"
    "    1    0    1 \n"
    "    0    2    0 \n"
    "    0    1    1 \n"
    "    0    0    2 \n"
    "\n";

// Protected inheritance lets the tests, which derive from this class, call run, file and the other
// helpers directly.
class Occgen : public ::testing::Test, protected test_support::OccgenRun {};

TEST_F(Occgen, TwoChannelsInThreeStatesWriteThe103ByteTable) {
  const ChildResult result = run({"2", "3", "table.txt"});
  EXPECT_EQ(result.out, num_args_record(3) + report_records(2, 3, 6, 3));
  EXPECT_EQ(result.err, stop_banner);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file("table.txt"), two_in_three_file);
  // file returns an optional; value_or turns a missing file into size 0 instead of an exception.
  EXPECT_EQ(file("table.txt").value_or("").size(), 103u);
}

TEST_F(Occgen, StartingTheToolLoadsBothGpuLibraries) {
  // The dynamic loader lists what it loads for the program and runs nothing.
  const ChildResult result = run({}, {.environment = {{"LD_TRACE_LOADED_OBJECTS", "1"}}});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find("libgpurng.so"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("libdevsel.so"), std::string::npos) << result.out;
  // Every library it needs is there, on a machine without a GPU driver too.
  EXPECT_EQ(result.out.find("not found"), std::string::npos) << result.out;
}

TEST_F(Occgen, ArgumentsAfterTheThirdAreIgnored) {
  const ChildResult result = run({"3", "2", "out.txt", "extra"});
  // The reported argument count includes the extra one, though only the first three are used.
  EXPECT_EQ(result.out, num_args_record(4) + report_records(3, 2, 4, 2));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file("out.txt"), "    3    0 \n    2    1 \n    1    2 \n    0    3 \n\n");
}

TEST_F(Occgen, FewerThanThreeArgumentsPrintTheUsage) {
  // The usage line holds at most 79 characters: a blank, the name and 21 for the arguments. 57 +
  // 22 = 79 fits; 58 gives 80 and moves the arguments to a second line.
  const std::string name57(57, 'p'), name58(58, 'q'), name150(150, 'r');
  struct Case {
    std::string what, program_name;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"no arguments", "occgen", {}, num_args_record(0) + " occgen <arg1> <arg2> <arg3>\n"},
      {"two arguments",
       "occgen",
       {"3", "2"},
       num_args_record(2) + " occgen <arg1> <arg2> <arg3>\n"},
      {"57-character name fits",
       name57,
       {},
       num_args_record(0) + " " + name57 + " <arg1> <arg2> <arg3>\n"},
      {"58-character name wraps",
       name58,
       {"1"},
       num_args_record(1) + " " + name58 + "\n  <arg1> <arg2> <arg3>\n"},
      {"long name cut to 100",
       name150,
       {},
       num_args_record(0) + " " + name150.substr(0, 100) + "\n  <arg1> <arg2> <arg3>\n"},
      {"empty name", "", {}, num_args_record(0) + "  <arg1> <arg2> <arg3>\n"},
  };
  for (const Case& c : cases) {
    const ChildResult result = run(c.args, {.program_name = c.program_name});
    EXPECT_EQ(result.out, c.out + usage_tail) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(result.exit_status, 0) << c.what;
  }
  EXPECT_TRUE(directory_is_empty());
}

TEST_F(Occgen, CountsAreReadFromTheFirstTenCharacters) {
  struct Case {
    std::string channels, states;
    long balls, bins, irows, icols;
    std::string table;
  };
  // Blanks are skipped, so 1 2 reads as 12 and an empty argument as 0. A count wider than five
  // characters prints as five asterisks. With a negative number of channels, two states give one
  // row of zeros and three states give no row.
  const Case cases[] = {
      {"0", "3", 0, 3, 1, 3, "    0    0    0 \n\n"},
      {"-1", "2", -1, 2, 1, 2, "    0    0 \n\n"},
      {"4", "1", 4, 1, 1, 1, "    4 \n\n"},
      {"1 2", "+1", 12, 1, 1, 1, "   12 \n\n"},
      {"", "1", 0, 1, 1, 1, "    0 \n\n"},
      {"100000", "1", 100000, 1, 1, 1, "***** \n\n"},
      {"12345678901", "1", 1234567890, 1, 1, 1, "***** \n\n"},
      // Only the first ten characters are read: -214748364 channels, so no vector at all.
      {"-2147483648", "3", -214748364, 3, 0, 3, ""},
      {"-2147483648", "2", -214748364, 2, 1, 2, "    0    0 \n\n"},
      // The ends of the 32-bit range: no vector over the most states (the table's clearing
      // counts up to 2^31 - 1 columns), the most channels in one state.
      {"-1", "2147483647", -1, 2147483647, 0, 2147483647, ""},
      {"2147483647", "1", 2147483647, 1, 1, 1, "***** \n\n"},
  };
  for (const Case& c : cases) {
    const std::string what = "'" + c.channels + "' '" + c.states + "'";
    // A run without vectors leaves the content of an existing file alone, so the previous case's
    // table has to go first, or the cases that expect an empty file would see it.
    remove("table.txt");
    const ChildResult result = run({c.channels, c.states, "table.txt"});
    EXPECT_EQ(result.out, num_args_record(3) + report_records(c.balls, c.bins, c.irows, c.icols))
        << what;
    EXPECT_EQ(result.err, stop_banner) << what;
    EXPECT_EQ(result.exit_status, 0) << what;
    EXPECT_EQ(file("table.txt"), c.table) << what;
  }
}

TEST_F(Occgen, CountThatIsNoIntegerEndsTheRunWithAConversionError) {
  const std::string report =
      "TEXTIO-F-231/formatted read/internal file/error on data conversion.\n"
      " In source file occgen/main_occgen.cpp, at line number ";
  // 2147483648 has ten characters and is read whole, but it is one above the 32-bit range. With a
  // minus sign in front its last digit would be cut off and the rest would be accepted.
  for (const auto& [channels, states] :
       {std::pair{"abc", "3"}, {"2147483648", "3"}, {"2.5", "3"}, {"3", "x"}}) {
    const ChildResult result = run({channels, states, "table.txt"});
    // Only the argument count has been printed, since reading the counts fails before the size
    // reports.
    EXPECT_EQ(result.out, num_args_record(3)) << channels << " " << states;
    EXPECT_TRUE(is_report_ending_in_line_number(result.err, report)) << result.err;
    EXPECT_EQ(result.exit_status, 127) << channels << " " << states;
  }
  EXPECT_TRUE(directory_is_empty());
}

TEST_F(Occgen, FileInAMissingDirectoryEndsTheRunAfterTheReports) {
  // this-> is needed because the local variable path hides the member function even in its own
  // initializer.
  const std::string path = (this->path("missing") / "table.txt").string();
  const ChildResult result = run({"2", "3", path});
  EXPECT_EQ(result.out, num_args_record(3) + report_records(2, 3, 6, 3));
  const std::string report =
      "TEXTIO/stdio: No such file or directory\n"
      "TEXTIO-F-/OPEN/unit=20/error code returned by host stdio - 2.\n"
      " File name = " +
      path +
      "\n"
      " In source file modules/matrix_utility.cpp, at line number ";
  EXPECT_TRUE(is_report_ending_in_line_number(result.err, report)) << result.err;
  EXPECT_EQ(result.exit_status, 127);
  EXPECT_TRUE(directory_is_empty());
}

TEST_F(Occgen, ExistingFileIsReplacedOrKeptWhenThereIsNoVector) {
  // At 501 bytes this is longer than the 103-byte table, so a tail left by overwriting without
  // truncation would show.
  const std::string former = std::string(500, 'o') + "\n";
  write("table.txt", former);
  const ChildResult kept = run({"-1", "3", "table.txt"});
  EXPECT_EQ(kept.out, num_args_record(3) + report_records(-1, 3, 0, 3));
  EXPECT_EQ(kept.exit_status, 0);
  EXPECT_EQ(file("table.txt"), former);

  const ChildResult replaced = run({"2", "3", "table.txt"});
  EXPECT_EQ(replaced.exit_status, 0);
  EXPECT_EQ(file("table.txt"), two_in_three_file);
  EXPECT_EQ(names(), std::vector<std::string>{"table.txt"});
}

TEST_F(Occgen, NoStopMessageSilencesTheStop) {
  const ChildResult result = run({"2", "3", "table.txt"}, test_support::without_stop_report());
  EXPECT_EQ(result.out, num_args_record(3) + report_records(2, 3, 6, 3));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file("table.txt"), two_in_three_file);
}

TEST_F(Occgen, TablesThatCannotBeEnumeratedAreRefusedAndNoFileIsTouched) {
  const std::string refused = "count_ball2bin: refused: ";
  struct Case {
    std::string channels, states, err;
  };
  // The cases meet three limits: at least 1 state, fewer than 2^63 vectors and at most 2^31 - 1
  // elements. In the last case the 145422675 vectors alone would be within bounds; times 15 states
  // they are not.
  const Case cases[] = {
      {"2", "0", refused + "0 states for 2 channels; the number of states must be 1 or more\n"},
      {"0", "-1", refused + "-1 states for 0 channels; the number of states must be 1 or more\n"},
      {"100", "30",
       refused + "100 channels in 30 states give 2^63 or more occupancy vectors; "
                 "a table holds at most 2147483647 vectors\n"},
      {"16", "15",
       refused + "145422675 occupancy vectors of 15 states make 2181340125 table "
                 "elements; a table holds at most 2147483647 elements\n"},
  };
  write("kept.txt", "former content\n");
  for (const Case& c : cases) {
    for (const std::string name : {"kept.txt", "new.txt"}) {
      const ChildResult result = run({c.channels, c.states, name});
      EXPECT_EQ(result.out, num_args_record(3)) << c.channels << " " << c.states;
      EXPECT_EQ(result.err, c.err);
      EXPECT_EQ(result.exit_status, 1) << c.channels << " " << c.states;
    }
  }
  EXPECT_EQ(file("kept.txt"), "former content\n");
  EXPECT_FALSE(file("new.txt"));
}

// The table has 67863915 * 14 = 950094810 elements, which is under the element limit, so the run
// gets past the refusals and fails at the allocation itself.
TEST_F(Occgen, TableWithoutStorageEndsWithExitStatusOne) {
  // 16 channels in 14 states: 67863915 vectors, a table of 3.8 GB, more than the child may
  // have. Under the address sanitizer the limit is the sanitizer's own allocation limit.
#if defined(__SANITIZE_ADDRESS__)
  const char* inherited = std::getenv("ASAN_OPTIONS");
  // Inherited options are kept in front. allocator_may_return_null makes an oversized request
  // return null instead of aborting, so the program can report it; 1024 MB matches the 1 GiB limit
  // of the other branch.
  const std::string options = (inherited ? std::string(inherited) + ":" : std::string()) +
                              "allocator_may_return_null=1:max_allocation_size_mb=1024";
  const ChildResult result =
      run({"16", "14", "table.txt"},
          {.environment = {{"NO_STOP_MESSAGE", std::nullopt}, {"ASAN_OPTIONS", options}}});
#else
  const ChildResult result = run({"16", "14", "table.txt"}, {.address_space_limit = 1L << 30});
#endif
  EXPECT_EQ(result.out, num_args_record(3) + " cannot allocate memory\n");
  // Unlike a refused table, which also exits with 1, this failure ends with the stop banner.
  EXPECT_EQ(result.err, stop_banner);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(directory_is_empty());
}

}  // namespace
