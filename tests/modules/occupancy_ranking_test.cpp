// Ranking of occupancy vectors: rows and vectors as the table of count_ball2bin holds them,
// round trips far beyond any table, the exact counts next to 2^63, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "modules/error_codes.h"
#include "modules/math_utility.h"
#include "tests/modules/tables.h"

namespace {

using math_utility::OccupancyRanking;
using math_utility::OccupancyRankingView;
using modules_test::Vectors;
namespace codes = error_codes;

// Checks that the mapping between occupancy vectors and row numbers is exact in both directions.
// Small shapes are compared row by row with the table that count_ball2bin enumerates; larger ones
// are checked by round trips, by the order of neighbouring rows and by their end rows. The refusal
// tests expect a status code and outputs left as they were. The view tests rank over a plain array
// of counts, partly at compile time.
constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// Starts status at -1, a value the constructor has to overwrite. The check is EXPECT because
// ASSERT returns without a value, which a function that returns a ranking cannot do.
OccupancyRanking ranking_of(std::int32_t channels, std::int32_t states) {
  std::int32_t status = -1;
  OccupancyRanking ranking(channels, states, status);
  EXPECT_EQ(status, codes::success) << channels << " channels, " << states << " states";
  return ranking;
}

TEST(OccupancyRanking, RowsAndVectorsAreThoseOfTheEnumeratedTable) {
  struct Shape {
    std::int32_t channels, states;
  };
  std::vector<Shape> shapes;
  // Zero channels still give one vector, all zeros, so m starts at 0; n starts at 1 because a
  // ranking needs at least one state.
  for (std::int32_t m = 0; m <= 12; ++m)
    for (std::int32_t n = 1; n <= 7; ++n) shapes.push_back({m, n});
  for (const Shape shape : {Shape{20, 8}, Shape{30, 5}, Shape{3, 20}, Shape{200, 2}, Shape{1, 60}})
    shapes.push_back(shape);

  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message()
                 << shape.channels << " channels, " << shape.states << " states");
    occ::IntegerMatrix table;
    std::int32_t rows = 0, cols = 0;
    math_utility::count_ball2bin(shape.channels, shape.states, table, rows, cols);
    const Vectors vectors = modules_test::rows_of(table);
    const OccupancyRanking ranking = ranking_of(shape.channels, shape.states);
    ASSERT_EQ(ranking.rows(), rows);
    std::vector<std::int32_t> vector(shape.states);
    for (std::int32_t r = 1; r <= rows; ++r) {
      std::int64_t row = 0;
      ASSERT_EQ(ranking.row_of(vectors[r - 1], row), codes::success);
      ASSERT_EQ(row, r);
      ASSERT_EQ(ranking.vector_of(r, vector), codes::success);
      ASSERT_EQ(vector, vectors[r - 1]) << "row " << r;
    }
  }
}

// Rows of tables far too large to enumerate, up to the largest below 2^63: each row's vector is
// an occupancy vector, ranks back to the row, and comes after the vector of the row before it.
TEST(OccupancyRanking, RoundTripsInOrderBeyondAnyTable) {
  struct Case {
    std::int32_t channels, states;
    std::int64_t rows;
  };
  const Case cases[] = {
      {1000, 7, 1'418'299'634'202'451},     {121973, 5, 9'223'148'185'681'446'450},
      {525, 10, 9'092'292'741'062'601'356}, {69, 20, 8'910'491'434'304'783'400},
      {20, 64, 8'179'808'679'272'664'720},  {int32_max, 1, 1},
  };
  // The fixed seed makes each run draw the same rows with a given standard library, so a failure
  // can be repeated.
  std::mt19937_64 pick(20261221);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.states << " states");
    const OccupancyRanking ranking = ranking_of(c.channels, c.states);
    ASSERT_EQ(ranking.rows(), c.rows);
    std::vector<std::int64_t> rows = {1, c.rows};
    // With a single row, 2 and c.rows - 1 = 0 would both be out of range, so that case keeps only
    // row 1, listed twice.
    if (c.rows > 2) {
      rows.insert(rows.end(), {2, c.rows - 1});
      std::uniform_int_distribution<std::int64_t> any_row(1, c.rows);
      for (int i = 0; i < 2000; ++i) rows.push_back(any_row(pick));
    }
    std::vector<std::int32_t> vector(c.states), next(c.states);
    for (const std::int64_t r : rows) {
      ASSERT_EQ(ranking.vector_of(r, vector), codes::success) << "row " << r;
      std::int64_t row = 0;
      ASSERT_EQ(ranking.row_of(vector, row), codes::success) << "row " << r;
      ASSERT_EQ(row, r);
      if (r == c.rows) continue;
      ASSERT_EQ(ranking.vector_of(r + 1, next), codes::success);
      // Rows run in descending lexicographic order, so the next vector must be strictly smaller:
      // for 2 channels in 3 states, row 2 is 1 1 0 and row 3 is 1 0 1.
      ASSERT_TRUE(
          std::lexicographical_compare(next.begin(), next.end(), vector.begin(), vector.end()))
          << "row " << r + 1 << " does not follow row " << r;
    }
    // Row 1 puts all channels in the first state, the last row all in the last state. With one
    // state, front and back are the same entry and both vectors are equal.
    std::vector<std::int32_t> first(c.states, 0), last(c.states, 0);
    first.front() = c.channels;
    last.back() = c.channels;
    ASSERT_EQ(ranking.vector_of(1, vector), codes::success);
    EXPECT_EQ(vector, first);
    ASSERT_EQ(ranking.vector_of(c.rows, vector), codes::success);
    EXPECT_EQ(vector, last);
  }
}

TEST(OccupancyRanking, RefusesCountsWithoutARankableTable) {
  struct Case {
    std::int32_t channels, states;
    std::int32_t status;
  };
  // The last two fail for storage, not for the number of vectors: 2^31 - 1 channels in 2 states
  // have only 2^31 vectors. With 1 state the same channel count ranks, as the round trips show.
  const Case cases[] = {
      {-1, 3, codes::err_occupancy_counts_invalid},
      {-1, 1, codes::err_occupancy_counts_invalid},
      {3, 0, codes::err_occupancy_counts_invalid},
      {0, -2, codes::err_occupancy_counts_invalid},
      {526, 10, codes::err_occupancy_counts_invalid},  // the first count of 2^63 or more
      {121974, 5, codes::err_occupancy_counts_invalid},
      {int32_max, int32_max, codes::err_occupancy_counts_invalid},
      {int32_max, 2, codes::err_occupancy_allocate_mem},  // 2^31 rows of counts
      {int32_max, 3, codes::err_occupancy_allocate_mem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.states << " states");
    std::int32_t status = -1;
    const OccupancyRanking ranking(c.channels, c.states, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(ranking.rows(), 0);
    // A failed ranking answers later calls with its construction status. One entry is the wrong
    // length for 3 states, for example, yet the construction status is what comes back.
    std::vector<std::int32_t> vector = {7};
    std::int64_t row = -7;
    EXPECT_EQ(ranking.row_of(vector, row), c.status);
    EXPECT_EQ(ranking.vector_of(1, vector), c.status);
    EXPECT_EQ(row, -7);
    EXPECT_EQ(vector, std::vector<std::int32_t>{7});
  }
}

// The cases also fix which check answers first: 1 -1 9 has a negative entry and the wrong sum 9,
// and the negative entry is reported. The sum has to be taken in more than 32 bits, or the last
// case would pass as 4 channels.
TEST(OccupancyRanking, RefusesVectorsThatAreNotOccupancyVectors) {
  struct Case {
    std::vector<std::int32_t> vector;
    std::int32_t status;
  };
  // 4 channels over 3 states.
  const Case cases[] = {
      {{4, 0}, codes::err_occupancy_vector_length},
      {{4, 0, 0, 0}, codes::err_occupancy_vector_length},
      {{}, codes::err_occupancy_vector_length},
      {{5, -1, 0}, codes::err_occupancy_entry_negative},  // the right sum with a negative entry
      {{0, 0, -4}, codes::err_occupancy_entry_negative},
      {{1, -1, 9}, codes::err_occupancy_entry_negative},
      {{1, 1, 1}, codes::err_occupancy_sum_mismatch},
      {{0, 0, 5}, codes::err_occupancy_sum_mismatch},
      {{int32_max, int32_max, 6}, codes::err_occupancy_sum_mismatch},  // wraps to 4 in 32 bits
  };
  const OccupancyRanking ranking = ranking_of(4, 3);
  for (const Case& c : cases) {
    std::int64_t row = -7;
    EXPECT_EQ(ranking.row_of(c.vector, row), c.status) << testing::PrintToString(c.vector);
    EXPECT_EQ(row, -7);
  }
}

TEST(OccupancyRanking, RefusesRowsOutOfRangeAndVectorsOfTheWrongLength) {
  const OccupancyRanking ranking = ranking_of(4, 3);  // 15 rows
  struct Case {
    std::int64_t row;
    std::size_t length;
    std::int32_t status;
  };
  // Rows 1 and 15 are the valid ends, so there only the length is wrong. Row 99 with length 0
  // breaks both rules and must report the length.
  const Case cases[] = {
      {0, 3, codes::err_occupancy_row_out_of_range},
      {-1, 3, codes::err_occupancy_row_out_of_range},
      {16, 3, codes::err_occupancy_row_out_of_range},
      {int64_max, 3, codes::err_occupancy_row_out_of_range},
      {std::numeric_limits<std::int64_t>::min(), 3, codes::err_occupancy_row_out_of_range},
      {1, 2, codes::err_occupancy_vector_length},
      {15, 4, codes::err_occupancy_vector_length},
      {99, 0, codes::err_occupancy_vector_length},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> vector(c.length, -7);
    EXPECT_EQ(ranking.vector_of(c.row, vector), c.status) << "row " << c.row;
    EXPECT_EQ(vector, std::vector<std::int32_t>(c.length, -7));
  }
}

// A view needs nothing but its counts, so it also ranks in constant evaluation; here over the
// counts of 2 channels and 3 states: V(j, 2) = 1 2 3 and V(j, 3) = 1 3 6.
constexpr std::int64_t counts_2_3[] = {1, 2, 3, 1, 3, 6};
// The view is given a pointer to the counts, so the array has to outlive it; at namespace scope it
// has the static storage that constant evaluation needs.
constexpr OccupancyRankingView view_2_3{counts_2_3, 2, 3};
constexpr std::int32_t vector_1_0_1[] = {1, 0, 1};
static_assert(view_2_3.rows() == 6);
// One vector has a larger first entry, 2 0 0, and one has the same first entry and a larger
// second, 1 1 0. Two vectors come before 1 0 1, so its row is 3.
static_assert(view_2_3.row_of(vector_1_0_1) == 3);

TEST(OccupancyRanking, ViewReadsTheCountsItIsGiven) {
  const OccupancyRanking ranking = ranking_of(2, 3);
  const std::vector<std::int64_t> counts(ranking.counts().begin(), ranking.counts().end());
  EXPECT_EQ(counts, std::vector<std::int64_t>(std::begin(counts_2_3), std::end(counts_2_3)));
  const OccupancyRankingView copy{counts.data(), 2, 3};
  std::int32_t vector[3] = {};
  copy.vector_of(5, vector);
  EXPECT_EQ(std::vector<std::int32_t>(vector, vector + 3), (std::vector<std::int32_t>{0, 1, 1}));
}

}  // namespace
