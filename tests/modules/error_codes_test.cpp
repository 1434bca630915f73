// Status codes, module texts, the run log and the free-unit search.
#include "modules/error_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

using test_support::ChildResult;

TEST(StatusCodes, NamedValues) {
  using namespace error_codes;
  const std::pair<std::int32_t, std::int32_t> codes[] = {
      {success, 0},
      {err_invalid_data_setting, 1},
      {err_file_not_exist, 1},
      {err_file_reading_not_completed, 2},
      {err_file_invalid_data, 3},
      {err_spatial_boundary_invalid, 100},
      {err_spatial_minimum_dim_size, 101},
      {err_spatial_grid_size_not_uniform, 102},
      {err_spatial_grid_size_not_valid, 103},
      {err_cuda_init, 200},
      {err_cuda_execute, 201},
      {err_cuda_allocate_mem, 202},
      {err_cuda_create_stream, 203},
      {err_occupancy_counts_invalid, 300},
      {err_occupancy_allocate_mem, 301},
      {err_occupancy_vector_length, 302},
      {err_occupancy_entry_negative, 303},
      {err_occupancy_sum_mismatch, 304},
      {err_occupancy_row_out_of_range, 305},
  };
  for (const auto& [code, value] : codes) EXPECT_EQ(code, value);
}

TEST(ModuleTexts, InitialValuesAreBlankPaddedToTheirLengths) {
  using namespace error_codes;
  EXPECT_EQ(filename_length, 100);
  EXPECT_EQ(max_str_len, 1000);
  EXPECT_EQ(log_file.text(), "log_file.txt" + std::string(88, ' '));
  EXPECT_EQ(where2save.text(), "." + std::string(99, ' '));
  EXPECT_TRUE(is_firsttime_open_logfile);
  for (std::string_view text : {log_string.text(), error_message.text(), full_command.text()})
    EXPECT_EQ(text, std::string(1000, ' '));
  for (std::string_view text : {restart_file.text(), hostname.text()})
    EXPECT_EQ(text, std::string(100, ' '));
}

TEST(ModuleTexts, AssignmentPadsOrCuts) {
  occ::FixedLengthText<5> text;
  text = "ab";
  EXPECT_EQ(text.text(), "ab   ");
  EXPECT_EQ(text.trimmed(), "ab");
  text = "abcdefg";
  EXPECT_EQ(text.text(), "abcde");
  text = " a  ";
  EXPECT_EQ(text.trimmed(), " a");
}

class RunLog : public ::testing::Test {
 protected:
  // Runs `body` as a fresh run whose where2save is the scratch directory followed by `directory`.
  ChildResult run(const std::string& directory, const std::function<void()>& body) {
    const std::string where = scratch_.path().string() + directory;
    return test_support::run_in_child([&] {
      error_codes::where2save = where;
      body();
    });
  }

  std::optional<std::string> log() const {
    return test_support::read_file(scratch_ / "log_file.txt");
  }

  test_support::ScratchDirectory scratch_;
};

TEST_F(RunLog, EachCallAddsOneLineAndTheFirstStartsTheFileAfresh) {
  struct Case {
    std::string what;
    std::vector<std::string> messages;
    std::string directory;
    std::string expected;
  };
  const std::string long_message(300, 'x');
  const Case cases[] = {
      {"two messages",
       {"first message", "second message"},
       "",
       " first message\n second message\n"},
      {"blank and empty", {"     ", ""}, "", " \n \n"},
      {"leading blanks kept", {"   indented   "}, "", "    indented\n"},
      {"long message on one line", {long_message}, "", " " + long_message + "\n"},
      {"directory ending in a separator", {"one"}, "/", " one\n"},
      {"blanks after the directory", {"one"}, "   ", " one\n"},
  };
  for (const Case& c : cases) {
    test_support::write_file(scratch_ / "log_file.txt", "a log of an earlier run\n");
    const ChildResult result = run(c.directory, [&] {
      for (const std::string& message : c.messages) error_codes::write2log(message);
    });
    EXPECT_EQ(result.exit_status, 0) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(log(), c.expected) << c.what;
  }
}

TEST_F(RunLog, LaterCallsAppendEvenWhenTheFileWasRemoved) {
  const ChildResult result = run("", [&] {
    error_codes::write2log("one");
    std::filesystem::remove(scratch_ / "log_file.txt");
    error_codes::write2log("two");
    error_codes::write2log("three");
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(log(), " two\n three\n");
}

TEST_F(RunLog, MissingDirectoryEndsTheRunWithAFatalReport) {
  const ChildResult result = run("/missing", [] { error_codes::write2log("lost"); });
  EXPECT_EQ(result.exit_status, 127);
  EXPECT_NE(result.err.find("/OPEN/unit=10/"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" In source file modules/error_codes.cpp, at line number "),
            std::string::npos)
      << result.err;
}

TEST(FreeUnit, SmallestUnconnectedFromTen) {
  test_support::ScratchDirectory scratch;
  const auto connect = [&](std::int32_t unit) {
    textio::open_unit(unit, (scratch / ("unit" + std::to_string(unit))).string());
  };
  const ChildResult result = test_support::run_in_child([&] {
    const auto report = [](std::int32_t unit) { textio::write_list(textio::stdout_unit, {unit}); };
    report(error_codes::get_file_id());
    connect(10);
    connect(11);
    connect(13);
    report(error_codes::get_file_id());
    textio::close_unit(10);
    report(error_codes::get_file_id());
    error_codes::where2save = scratch.path().string();
    error_codes::write2log("logged");
    report(error_codes::get_file_id());
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "           10\n"
            "           12\n"
            "           10\n"
            "           10\n");
}

}  // namespace
