// Matrix reset, grid index mapping and the four matrix writers.
#include "modules/matrix_utility.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "modules/math_utility.h"
#include "tests/modules/tables.h"
#include "tests/support/child_process.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

using matrix_utility::mat_reset;
using modules_test::Vectors;
using test_support::ChildResult;

TEST(MatReset, ClearsOnlyTheLeadingBlock) {
  struct Case {
    std::int32_t rows, cols;
    Vectors after;
  };
  // clang-format off
  const Case cases[] = {
      {0, 3, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
      {3, 0, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
      {-2, -2, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
      {2, 1, {{0, 1, 1}, {0, 1, 1}, {1, 1, 1}}},
      {1, 3, {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}},
      {3, 3, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto matrix = modules_test::filled<std::int32_t>(3, 3, 1);
    mat_reset(matrix, c.rows, c.cols);
    EXPECT_EQ(modules_test::rows_of(matrix), c.after) << c.rows << " x " << c.cols;
  }
}

// The first subscript out of range is reported, with the elements before it already 0.
TEST(MatReset, ReportsTheFirstSubscriptOutOfRange) {
  struct Case {
    std::string what;
    std::int32_t extent_rows, extent_cols, rows, cols;
    std::string bounds;
    Vectors after;
  };
  // clang-format off
  const Case cases[] = {
      {"too many rows", 3, 2, 4, 2, "subscript=4, lower bound=1, upper bound=3, dimension=1",
       {{0, 0}, {0, 0}, {0, 0}}},
      {"too many columns", 3, 2, 2, 5, "subscript=3, lower bound=1, upper bound=2, dimension=2",
       {{0, 0}, {1, 1}, {1, 1}}},
      {"too many of both", 3, 2, 4, 3, "subscript=3, lower bound=1, upper bound=2, dimension=2",
       {{0, 0}, {1, 1}, {1, 1}}},
      {"no rows", 0, 2, 1, 1, "subscript=1, lower bound=1, upper bound=0, dimension=1", {}},
      {"no columns", 2, 0, 1, 1, "subscript=1, lower bound=1, upper bound=0, dimension=2",
       {{}, {}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto matrix = modules_test::filled<std::int32_t>(c.extent_rows, c.extent_cols, 1);
    const ChildResult result =
        test_support::run_sharing_memory([&] { mat_reset(matrix, c.rows, c.cols); });
    EXPECT_EQ(result.exit_status, 127) << c.what;
    const std::string report_head =
        "0: Subscript out of range for array matrix (modules/matrix_utility.cpp: ";
    EXPECT_EQ(result.err.rfind(report_head, 0), 0u) << c.what << ": " << result.err;
    EXPECT_NE(result.err.find(")\n    " + c.bounds + "\n"), std::string::npos)
        << c.what << ": " << result.err;
    EXPECT_EQ(modules_test::rows_of(matrix), c.after) << c.what;
  }
}

// A dimension of 2^31 - 1 with the other empty: the storage is empty, and a reset of the
// largest counts either writes nothing or meets the empty dimension first; counting up to the
// largest extent, or one past it, must not overflow on the way.
TEST(MatReset, LargestExtentsBesideAnEmptyDimension) {
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::string what;
    std::int32_t extent_rows, extent_cols, rows, cols;
    std::string bounds;  // of the report, or empty when the reset ends normally
  };
  const Case cases[] = {
      {"no rows of the most columns", 0, most, 0, most, ""},
      {"the most rows of no columns", most, 0, most, 0, ""},
      {"one row of no rows", 0, most, 1, most,
       "subscript=1, lower bound=1, upper bound=0, dimension=1"},
      {"one column of no columns", most, 0, 1, 1,
       "subscript=1, lower bound=1, upper bound=0, dimension=2"},
  };
  for (const Case& c : cases) {
    occ::IntegerMatrix matrix;
    matrix.allocate(c.extent_rows, c.extent_cols);
    const ChildResult result = test_support::run_in_child([&] {
      mat_reset(matrix, c.rows, c.cols);
      textio::write_list(textio::stdout_unit, {"reset"});
    });
    if (c.bounds.empty()) {
      EXPECT_EQ(result.exit_status, 0) << c.what << ": " << result.err;
      EXPECT_EQ(result.out, " reset\n") << c.what;
    } else {
      EXPECT_EQ(result.exit_status, 127) << c.what << ": " << result.err;
      EXPECT_NE(result.err.find(")\n    " + c.bounds + "\n"), std::string::npos)
          << c.what << ": " << result.err;
    }
  }
}

TEST(GridMapping, WorkedValuesRoundTrip) {
  struct Case {
    std::int32_t x, y, z, linear;
  };
  for (const Case& c : {Case{1, 1, 1, 1}, Case{4, 1, 1, 4}, Case{1, 2, 1, 5}, Case{2, 2, 1, 6},
                        Case{4, 3, 1, 12}, Case{1, 1, 2, 13}, Case{3, 2, 5, 55}}) {
    EXPECT_EQ(matrix_utility::map3d2linear(4, 3, c.x, c.y, c.z), c.linear);
    std::int32_t ix = 0, iy = 0, iz = 0;
    matrix_utility::maplinearto3d(c.linear - 1, 4, 3, ix, iy, iz);
    EXPECT_EQ(ix, c.x);
    EXPECT_EQ(iy, c.y);
    EXPECT_EQ(iz, c.z);
  }
}

TEST(GridMapping, BoxCornersLayersAndAliases) {
  for (const auto& [maxx, maxy] : {std::pair{1, 1}, {4, 3}, {7, 1}, {1, 9}, {1000, 1000}}) {
    SCOPED_TRACE(std::to_string(maxx) + " x " + std::to_string(maxy));
    EXPECT_EQ(matrix_utility::map3d2linear(maxx, maxy, 1, 1, 1), 1);
    EXPECT_EQ(matrix_utility::map3d2linear(maxx, maxy, maxx, maxy, 1), maxx * maxy);
    EXPECT_EQ(matrix_utility::map3d2linear(maxx, maxy, maxx + 1, 1, 1),
              matrix_utility::map3d2linear(maxx, maxy, 1, 2, 1));
    std::int32_t ix = 0, iy = 0, iz = 0;
    matrix_utility::maplinearto3d(maxx * maxy - 1, maxx, maxy, ix, iy, iz);
    EXPECT_EQ((std::array{ix, iy, iz}), (std::array{maxx, maxy, 1}));
    matrix_utility::maplinearto3d(maxx * maxy, maxx, maxy, ix, iy, iz);
    EXPECT_EQ((std::array{ix, iy, iz}), (std::array{1, 1, 2}));
  }
  for (std::int32_t offset : {0, 1, 41, 2147483646}) {
    std::int32_t ix = 0, iy = 0, iz = 0;
    matrix_utility::maplinearto3d(offset, 1, 1, ix, iy, iz);
    EXPECT_EQ((std::array{ix, iy, iz}), (std::array{1, 1, offset + 1}));
  }
}

// The state table of 2 channels in 3 states, one vector per row.
occ::IntegerMatrix two_in_three() {
  occ::IntegerMatrix table;
  std::int32_t rows = 0, cols = 0;
  math_utility::count_ball2bin(2, 3, table, rows, cols);
  return table;
}

const std::string two_in_three_lines =
    "    2    0    0 \n"
    "    1    1    0 \n"
    "    1    0    1 \n"
    "    0    2    0 \n"
    "    0    1    1 \n"
    "    0    0    2 \n";

std::string standard_output_of(const std::function<void()>& body) {
  const ChildResult result = test_support::run_in_child(body);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  return result.out;
}

TEST(Writers, StandardOutputLinesOfEachWriter) {
  const auto doubles = modules_test::matrix_of<double>(2, 2, {1.5, -2.25, 100.0, 3.0});
  const auto fields = modules_test::matrix_of<std::int32_t>(1, 4, {-42, 100000, -10000, 99999});
  EXPECT_EQ(standard_output_of([] { matrix_utility::print_mat(two_in_three(), 6, 3); }),
            two_in_three_lines);
  EXPECT_EQ(standard_output_of([] { matrix_utility::print_mat_t(two_in_three(), 6, 3); }),
            "    2    1    1    0    0    0 \n"
            "    0    1    0    2    1    0 \n"
            "    0    0    1    0    1    2 \n");
  EXPECT_EQ(standard_output_of([&] { matrix_utility::print_matdbl(doubles, 2, 2); }),
            "      1.5000000,     -2.2500000, \n"
            "    100.0000000,      3.0000000, \n");
  EXPECT_EQ(standard_output_of([&] { matrix_utility::print_matdbl_t(doubles, 2, 2); }),
            "      1.5000000,    100.0000000, \n"
            "     -2.2500000,      3.0000000, \n");
  EXPECT_EQ(standard_output_of([&] { matrix_utility::print_mat(fields, 1, 4); }),
            "  -42**********99999 \n");
  EXPECT_EQ(standard_output_of([&] { matrix_utility::print_mat(fields, 1, 0); }), " \n");
  EXPECT_EQ(standard_output_of([&] { matrix_utility::print_mat_t(fields, 1, 0); }), "");
}

// Extents beyond the matrix's own end the run with the subscript report before a byte is
// written, as the first element outside would: the walk's first line meets a missing column
// first when the lines are rows, and a missing row first when they are columns.
TEST(Writers, ExtentsBeyondTheMatrixEndTheRunBeforeAnythingIsWritten) {
  const test_support::ScratchDirectory scratch;
  const std::string file = (scratch / "table.txt").string();
  const auto integers = modules_test::filled<std::int32_t>(3, 2, 7);
  const auto doubles = modules_test::filled<double>(3, 2, 0.5);
  const std::string rows_4 = "subscript=4, lower bound=1, upper bound=3, dimension=1";
  const std::string cols_3 = "subscript=3, lower bound=1, upper bound=2, dimension=2";
  constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
  const auto most_rows = modules_test::filled<std::int32_t>(most, 0, 7);
  const auto most_rows_of_doubles = modules_test::filled<double>(most, 0, 0.5);
  const std::string no_columns = "subscript=1, lower bound=1, upper bound=0, dimension=2";
  struct Case {
    std::string writer;
    std::function<void()> call;
    std::string bounds;
  };
  const Case cases[] = {
      {"print_mat to a file", [&] { matrix_utility::print_mat(integers, 4, 2, file); }, rows_4},
      {"print_mat", [&] { matrix_utility::print_mat(integers, 3, 3); }, cols_3},
      {"print_mat, both too large", [&] { matrix_utility::print_mat(integers, 4, 3); }, cols_3},
      {"print_mat_t", [&] { matrix_utility::print_mat_t(integers, 4, 2); }, rows_4},
      {"print_mat_t, both too large", [&] { matrix_utility::print_mat_t(integers, 4, 3); }, rows_4},
      {"print_matdbl", [&] { matrix_utility::print_matdbl(doubles, 3, 3); }, cols_3},
      {"print_matdbl_t", [&] { matrix_utility::print_matdbl_t(doubles, 3, 3); }, cols_3},
      {"print_mat without storage", [] { matrix_utility::print_mat(occ::IntegerMatrix{}, 1, 1); },
       "subscript=1, lower bound=1, upper bound=0, dimension=1"},
      {"print_mat_t, the most rows of no columns",
       [&] { matrix_utility::print_mat_t(most_rows, 1, 1); }, no_columns},
      {"print_matdbl_t, the most rows of no columns",
       [&] { matrix_utility::print_matdbl_t(most_rows_of_doubles, most, 1); }, no_columns},
  };
  for (const Case& c : cases) {
    const ChildResult result = test_support::run_in_child(c.call);
    EXPECT_EQ(result.exit_status, 127) << c.writer;
    EXPECT_EQ(result.out, "") << c.writer;
    EXPECT_EQ(result.err.rfind("0: Subscript out of range for array matrix", 0), 0u)
        << c.writer << ": " << result.err;
    EXPECT_NE(result.err.find(")\n    " + c.bounds + "\n"), std::string::npos)
        << c.writer << ": " << result.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path())) << "no file is created";
}

class FileWriter : public ::testing::Test {
 protected:
  // Runs `body` in a child and expects a normal end with nothing on either stream.
  void run_quietly(const std::function<void()>& body) {
    const ChildResult result = test_support::run_in_child(body);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }

  std::string file_name(const std::string& name) const { return (scratch_ / name).string(); }
  std::optional<std::string> content(const std::string& name) const {
    return test_support::read_file(scratch_ / name);
  }

  test_support::ScratchDirectory scratch_;
};

TEST_F(FileWriter, TableFileEndsWithAnEmptyLine) {
  run_quietly([&] { matrix_utility::print_mat(two_in_three(), 6, 3, file_name("table.txt")); });
  const auto written = content("table.txt");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, two_in_three_lines + "\n");
  EXPECT_EQ(written->size(), 103u);
}

TEST_F(FileWriter, NoRowsCreatesAnEmptyFileOrKeepsAnExistingOne) {
  test_support::write_file(scratch_ / "kept.txt", "former content\n");
  run_quietly([&] {
    const auto table = two_in_three();
    matrix_utility::print_mat(table, 0, 3, file_name("new.txt"));
    matrix_utility::print_mat(table, -1, 3, file_name("kept.txt"));
  });
  EXPECT_EQ(content("new.txt"), "");
  EXPECT_EQ(content("kept.txt"), "former content\n");
}

TEST_F(FileWriter, NoColumnsReplacesTheFileWithBlankLines) {
  test_support::write_file(scratch_ / "table.txt", "a much longer former content\n\n\n");
  run_quietly([&] { matrix_utility::print_mat(two_in_three(), 2, 0, file_name("table.txt")); });
  EXPECT_EQ(content("table.txt"), " \n \n");
}

// The writers read the storage by the extents they are given, here 1 x 2 of a 6 x 3 table.
TEST_F(FileWriter, SecondWriteReplacesTheFirst) {
  run_quietly([&] {
    const auto table = two_in_three();
    matrix_utility::print_mat(table, 6, 3, file_name("table.txt"));
    matrix_utility::print_mat(table, 1, 2, file_name("table.txt"));
  });
  EXPECT_EQ(content("table.txt"), "    2    1 \n\n");
}

TEST_F(FileWriter, BlanksAroundTheNameAreDropped) {
  run_quietly([&] {
    matrix_utility::print_mat(two_in_three(), 1, 3, file_name("trailing.txt") + "     ");
    matrix_utility::print_mat(two_in_three(), 1, 1, "   " + file_name("leading.txt"));
  });
  EXPECT_EQ(content("trailing.txt"), "    2    1    1 \n\n");
  EXPECT_EQ(content("leading.txt"), "    2 \n\n");
}

TEST_F(FileWriter, TakesTheNextFreeUnitAndLeavesOthersConnected) {
  run_quietly([&] {
    textio::open_unit(20, file_name("other.txt"));
    textio::write_list(20, {"before"});
    matrix_utility::print_mat(two_in_three(), 6, 3, file_name("table.txt"));
    textio::write_list(20, {"after"});
  });
  EXPECT_EQ(content("table.txt"), two_in_three_lines + "\n");
  EXPECT_EQ(content("other.txt"), " before\n after\n");
}

TEST_F(FileWriter, UnwritablePathEndsTheRunWithAFatalReport) {
  const std::string path = file_name("missing/table.txt");
  const ChildResult result =
      test_support::run_in_child([&] { matrix_utility::print_mat(two_in_three(), 6, 3, path); });
  EXPECT_EQ(result.exit_status, 127);
  EXPECT_EQ(result.out, "");
  const std::string report_head =
      "TEXTIO/stdio: No such file or directory\n"
      "TEXTIO-F-/OPEN/unit=20/error code returned by host stdio - 2.\n"
      " File name = " +
      path +
      "\n"
      " In source file modules/matrix_utility.cpp, at line number ";
  EXPECT_EQ(result.err.rfind(report_head, 0), 0u) << result.err;
  EXPECT_FALSE(content("missing"));
}

}  // namespace
