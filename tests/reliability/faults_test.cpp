// Real faults around occgen and the run log: memory that runs out under an address-space
// limit, a device that fills while the table is written, and a run log whose directory is
// missing. Each must end with its own report and status, and lose nothing that was there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/error_codes.h"
#include "tests/support/child_process.h"
#include "tests/support/occgen_run.h"

namespace {

using test_support::ChildResult;
using test_support::OccgenRun;

constexpr long kib = 1024;
constexpr long mib = 1024 * kib;

// 12 channels in 8 states: 50388 vectors, a table of 1.6 MB and a file of 2.1 MB.
const std::vector<std::string> table_args{"12", "8", "table.txt"};
const std::string former_content = "former content\n";

// The ways an occgen run may end when its address space is limited. Anything else (a signal,
// another status, a partial table, a lost file) is a fault.
enum class Ending {
  loader_failed,
  aborted_before_main,
  output_buffer_refused,
  cannot_allocate,
  buffer_refused,
  complete,
  other
};

struct LimitedRun {
  long limit;
  Ending ending;
  ChildResult result;
};

class AddressSpaceLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test_support::address_space_is_the_sanitizers)
      GTEST_SKIP() << "under a sanitizer the address space is the sanitizer's shadow memory, "
                      "so a limit on it cannot make one allocation of the program fail";
    const ChildResult reference = occgen_.run(table_args, test_support::without_stop_report());
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    full_output_ = reference.out;
    full_table_ = occgen_.file("table.txt").value_or("");
    ASSERT_FALSE(full_table_.empty());
  }

  // occgen on the table, with `former_content` in the file beforehand, under `limit`.
  LimitedRun run_under(long limit) const {
    occgen_.write("table.txt", former_content);
    ChildResult result = occgen_.run(table_args, test_support::without_stop_report(limit));
    return {limit, ending_of(result), std::move(result)};
  }

  Ending ending_of(const ChildResult& result) const {
    const std::optional<std::string> file = occgen_.file("table.txt");
    // Too little for the program to start: exec refused (the helper's status 253), or the
    // dynamic loader's own report, of a library that it could not map or of the memory that
    // it could not have for itself.
    const bool not_started =
        (result.exit_status == 253 && result.out.empty()) ||
        (result.exit_status == 127 &&
         (result.err.find("error while loading shared libraries") != std::string::npos ||
          result.err == "out of memory\n"));
    if (not_started) return file == former_content ? Ending::loader_failed : Ending::other;
    // A little more: the first texts of the main program (the arguments copied into their
    // fixed-length texts) cannot be allocated, and with no memory left even for the exception
    // of that failure the C++ runtime aborts before any record is written.
    if (result.exit_status == -1 && result.out.empty() &&
        result.err == "terminate called without an active exception\n")
      return file == former_content ? Ending::aborted_before_main : Ending::other;
    // Standard output's record buffer cannot be had: the first record's fatal report.
    const std::string output_buffer_report =
        "TEXTIO-F-210/list-directed write/unit=6/dynamic memory allocation failed.\n"
        " In source file occgen/main_occgen.cpp, at line number ";
    if (result.exit_status == 127 && result.out.empty() &&
        test_support::is_report_ending_in_line_number(result.err, output_buffer_report))
      return file == former_content ? Ending::output_buffer_refused : Ending::other;
    if (result.exit_status == 0 && result.out == full_output_ && result.err.empty())
      return file == full_table_ ? Ending::complete : Ending::other;
    if (result.exit_status != 0 &&
        result.out == test_support::num_args_record(3) + " cannot allocate memory\n" &&
        result.err.empty())
      return file == former_content ? Ending::cannot_allocate : Ending::other;
    // The table was built but the file's record buffer could not be had: the open's fatal
    // report, after the two count records; the file keeps what it held.
    const std::string buffer_report =
        "TEXTIO-F-210/OPEN/unit=20/dynamic memory allocation failed.\n"
        " File name = table.txt\n"
        " In source file modules/matrix_utility.cpp, at line number ";
    if (result.exit_status == 127 && result.out == full_output_ &&
        test_support::is_report_ending_in_line_number(result.err, buffer_report))
      return file == former_content ? Ending::buffer_refused : Ending::other;
    return Ending::other;
  }

  OccgenRun occgen_;
  std::string full_output_;
  std::string full_table_;
};

// The limit climbs in steps of 64 KiB from where the program cannot even be loaded to well
// past the table's size, so that every allocation of the run is in turn the one that fails.
TEST_F(AddressSpaceLimit, EveryLimitEndsInAReportedWayAndLosesNothing) {
  std::vector<LimitedRun> runs;
  int complete_in_a_row = 0;
  for (long limit = 2 * mib; limit < 256 * mib && complete_in_a_row < 16; limit += 64 * kib) {
    runs.push_back(run_under(limit));
    const LimitedRun& run = runs.back();
    ASSERT_NE(run.ending, Ending::other)
        << "under " << run.limit << " bytes: status " << run.result.exit_status << "\nout:\n"
        << run.result.out << "err:\n"
        << run.result.err << "file:\n"
        << occgen_.file("table.txt").value_or("(none)").substr(0, 200);
    complete_in_a_row = run.ending == Ending::complete ? complete_in_a_row + 1 : 0;
  }
  ASSERT_EQ(complete_in_a_row, 16) << "the table was never written";
  for (const Ending ending :
       {Ending::loader_failed, Ending::aborted_before_main, Ending::output_buffer_refused,
        Ending::cannot_allocate, Ending::buffer_refused, Ending::complete})
    RecordProperty(
        "ending" + std::to_string(static_cast<int>(ending)),
        static_cast<int>(std::count_if(runs.begin(), runs.end(), [&](const LimitedRun& run) {
          return run.ending == ending;
        })));

  // The table's own allocation failed for real on the way up, and then left no file behind.
  const auto refused = std::find_if(runs.begin(), runs.end(), [](const LimitedRun& run) {
    return run.ending == Ending::cannot_allocate;
  });
  ASSERT_NE(refused, runs.end()) << "no limit made the table's allocation fail";
  occgen_.remove("table.txt");
  const ChildResult fresh =
      occgen_.run(table_args, test_support::without_stop_report(refused->limit));
  EXPECT_NE(fresh.exit_status, 0);
  EXPECT_EQ(fresh.out, test_support::num_args_record(3) + " cannot allocate memory\n");
  EXPECT_FALSE(occgen_.file("table.txt")) << "a file was created under " << refused->limit;
}

// The device fills at the first flush: for a small table the close, for a larger one a write
// once the record buffer is full. Either way the platform's report and status 127.
TEST(FullDevice, TheTableEndsWithThePlatformReportAndStatus127) {
  struct Case {
    std::string channels, states;
    std::vector<std::string> statements;  // where the first flush may happen
  };
  const Case cases[] = {
      {"2", "3", {"CLOSE"}},
      {"20", "8", {"formatted write", "list-directed write"}},
  };
  const OccgenRun occgen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels + " channels in " + c.states + " states");
    const ChildResult result =
        occgen.run({c.channels, c.states, "/dev/full"}, test_support::without_stop_report());
    EXPECT_EQ(result.exit_status, 127);
    EXPECT_TRUE(result.out.starts_with(test_support::num_args_record(3) + " balls, bins: "))
        << result.out;
    const std::string first_line = "TEXTIO/stdio: No space left on device\n";
    ASSERT_TRUE(result.err.starts_with(first_line)) << result.err;
    bool statement_named = false;
    for (const std::string& statement : c.statements)
      statement_named |= result.err.find("\nTEXTIO-F-/" + statement +
                                         "/unit=20/error code returned by host stdio - 28.\n"
                                         " File name = /dev/full    formatted, sequential "
                                         "access   record = ") != std::string::npos;
    EXPECT_TRUE(statement_named) << result.err;
    EXPECT_NE(result.err.find("\n In source file modules/matrix_utility.cpp, at line number "),
              std::string::npos)
        << result.err;
  }
}

// A run whose log has already taken a line in one directory, then turns to a missing one:
// the fatal report names the missing file, and the first log keeps its line.
TEST(RunLogFault, AMissingDirectoryEndsTheRunAndTheEarlierLogKeepsItsLine) {
  test_support::ScratchDirectory scratch;
  const std::string missing = (scratch / "missing").string();
  const ChildResult result = test_support::run_in_child([&] {
    error_codes::where2save = scratch.path().string();
    error_codes::write2log("kept");
    error_codes::where2save = missing;
    error_codes::write2log("lost");
  });
  EXPECT_EQ(result.exit_status, 127);
  const std::string report =
      "TEXTIO/stdio: No such file or directory\n"
      "TEXTIO-F-/OPEN/unit=10/error code returned by host stdio - 2.\n"
      " File name = " +
      missing +
      "/log_file.txt\n"
      " In source file modules/error_codes.cpp, at line number ";
  EXPECT_TRUE(test_support::is_report_ending_in_line_number(result.err, report)) << result.err;
  EXPECT_EQ(test_support::read_file(scratch / "log_file.txt"), " kept\n");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
