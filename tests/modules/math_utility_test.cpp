// Factorials, vector counts, both enumeration layouts, the Kronecker product, the NaN test and
// the precision constants.
#include "modules/math_utility.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "modules/precisioninfo.h"
#include "tests/modules/tables.h"
#include "tests/support/child_process.h"

namespace {

using math_utility::combination;
using math_utility::combination_wide;
using math_utility::count_ball2bin;
using math_utility::count_ball2bin_t;
using modules_test::Vectors;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

TEST(Precision, ConstantsSelectDoublesAndEpsIsTheNearestDouble) {
  EXPECT_EQ(precisioninfo::dp, 8);
  EXPECT_EQ(precisioninfo::real8, 8);
  EXPECT_EQ(precisioninfo::eps, std::strtod("1.0e-100", nullptr));
}

TEST(Factorial, ValuesAndRaisedFlags) {
  EXPECT_EQ(math_utility::fact(0), 1.0);
  EXPECT_EQ(math_utility::fact(-3), 1.0);
  EXPECT_EQ(math_utility::fact(5), 120.0);
  EXPECT_EQ(math_utility::fact(22), 1124000727777607680000.0);
  EXPECT_EQ(math_utility::fact(23), 23 * math_utility::fact(22));
  EXPECT_TRUE(std::isfinite(math_utility::fact(170)));
  EXPECT_EQ(math_utility::fact(171), std::numeric_limits<double>::infinity());
  EXPECT_EQ(math_utility::fact(int32_max), std::numeric_limits<double>::infinity());

  struct FlagCase {
    std::int32_t n;
    int raised;
  };
  for (const FlagCase& c :
       {FlagCase{22, 0}, FlagCase{23, FE_INEXACT}, FlagCase{171, FE_OVERFLOW | FE_INEXACT}}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double value = math_utility::fact(c.n);
    (void)value;
    EXPECT_EQ(std::fetestexcept(FE_INEXACT | FE_OVERFLOW), c.raised) << "fact(" << c.n << ")";
  }
}

TEST(Combination, ExactAgainstPascalsTriangle) {
  // C(total, m) for every total up to 66, where every value fits a signed 64-bit integer.
  constexpr int top = 66;
  std::vector<std::vector<std::int64_t>> pascal(top + 1);
  for (int total = 0; total <= top; ++total) {
    pascal[total].assign(total + 1, 1);
    for (int k = 1; k < total; ++k)
      pascal[total][k] = pascal[total - 1][k - 1] + pascal[total - 1][k];
  }
  for (int m = 0; m <= top; ++m) {
    for (int n = 1; m + n - 1 <= top; ++n) {
      const std::int64_t expected = pascal[m + n - 1][m];
      ASSERT_EQ(combination_wide(m, n), expected) << m << " channels, " << n << " states";
      ASSERT_EQ(combination(m, n), expected < (std::int64_t{1} << 31) ? expected : -1)
          << m << " channels, " << n << " states";
    }
  }
}

TEST(Combination, WorkedValuesOutOfDomainRulesAndLimits) {
  struct Case {
    std::int32_t m, n;
    std::int64_t wide;
  };
  // clang-format off
  const Case cases[] = {
      {4, 3, 15},   {0, 5, 1},    {-2, 2, 1},    {2, 0, 0},    {2, 3, 6},
      {10, 10, 92378}, {20, 8, 888030}, {16, 12, 13037895},
      // m < 0: 1 for n <= 2, 0 from 3 states on
      {-1, 1, 1},   {-7, -4, 1},  {-1, 3, 0},    {-5, 100, 0}, {-2147483647 - 1, 2, 1},
      // n <= 0 with m >= 0: 1 for m <= 1, 0 from 2 channels on
      {0, 0, 1},    {1, -3, 1},   {2, -1, 0},    {int32_max, 0, 0},
      // around 2^31, and beyond the 64-bit range
      {2, 65535, 2147450880}, {2, 65536, 2147516416}, {1, int32_max, int32_max},
      {int32_max, 1, 1}, {int32_max, int32_max, math_utility::count_beyond_range},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(combination_wide(c.m, c.n), c.wide) << c.m << " channels, " << c.n << " states";
    EXPECT_EQ(combination(c.m, c.n), c.wide <= int32_max ? c.wide : -1)
        << c.m << " channels, " << c.n << " states";
  }
}

struct WorkedExample {
  std::int32_t m, n;
  Vectors vectors;
};

// clang-format off
const WorkedExample worked_examples[] = {
    {2, 3, {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}}},
    {3, 2, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
    {3, 3, {{3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {1, 1, 1}, {1, 0, 2}, {0, 3, 0},
            {0, 2, 1}, {0, 1, 2}, {0, 0, 3}}},
    {1, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {0, 3, {{0, 0, 0}}},
    {2, 1, {{2}}},
    {0, 4, {{0, 0, 0, 0}}},
    {5, 1, {{5}}},
    {200, 1, {{200}}},
    {-1, 2, {{0, 0}}},
    {-1, 1, {{0}}},
    {-1, 3, {}},
    // the ends of the 32-bit range: no vector over the most states, the most channels
    {-1, int32_max, {}},
    {-2147483647 - 1, 2, {{0, 0}}},
    {int32_max, 1, {{int32_max}}},
};
// clang-format on

TEST(Enumeration, RowLayoutWritesTheWorkedExamplesInOrder) {
  for (const WorkedExample& example : worked_examples) {
    occ::IntegerMatrix table;
    std::int32_t rows = -9, cols = -9;
    count_ball2bin(example.m, example.n, table, rows, cols);
    EXPECT_EQ(rows, static_cast<std::int32_t>(example.vectors.size()));
    EXPECT_EQ(cols, example.n);
    EXPECT_EQ(table.rows(), rows);
    EXPECT_EQ(table.cols(), cols);
    EXPECT_EQ(modules_test::rows_of(table), example.vectors)
        << example.m << " channels, " << example.n << " states";
  }
}

TEST(Enumeration, ColumnLayoutWritesTheWorkedExamplesInOrder) {
  for (const WorkedExample& example : worked_examples) {
    occ::IntegerMatrix table;
    std::int32_t rows = -9, cols = -9;
    count_ball2bin_t(example.m, example.n, table, rows, cols);
    EXPECT_EQ(rows, example.n);
    EXPECT_EQ(cols, static_cast<std::int32_t>(example.vectors.size()));
    EXPECT_EQ(table.rows(), rows);
    EXPECT_EQ(table.cols(), cols);
    EXPECT_EQ(modules_test::columns_of(table), example.vectors)
        << example.m << " channels, " << example.n << " states";
  }
}

TEST(Enumeration, ColumnLayoutOfTwoChannelsInThreeStatesByRow) {
  occ::IntegerMatrix table;
  std::int32_t rows = 0, cols = 0;
  count_ball2bin_t(2, 3, table, rows, cols);
  EXPECT_EQ(modules_test::rows_of(table),
            (Vectors{{2, 1, 1, 0, 0, 0}, {0, 1, 0, 2, 1, 0}, {0, 0, 1, 0, 1, 2}}));
}

TEST(Enumeration, TwentyThreeChannelsInTwoStates) {
  occ::IntegerMatrix table;
  std::int32_t rows = 0, cols = 0;
  count_ball2bin(23, 2, table, rows, cols);
  ASSERT_EQ(rows, 24);
  EXPECT_EQ(table(1, 1), 23);
  EXPECT_EQ(table(1, 2), 0);
  EXPECT_EQ(table(24, 1), 0);
  EXPECT_EQ(table(24, 2), 23);
}

// Entry s of vector r of a table, whichever its layout.
using Entry = std::function<std::int32_t(std::int32_t r, std::int32_t s)>;

// Every vector sums to m with no negative entry, and each comes strictly after the one before
// it in descending lexicographic order (so no two are equal).
void expect_every_vector_in_order(std::int32_t m, std::int32_t n, std::int32_t vectors,
                                  const Entry& entry) {
  for (std::int32_t r = 1; r <= vectors; ++r) {
    std::int64_t sum = 0;
    for (std::int32_t s = 1; s <= n; ++s) {
      ASSERT_GE(entry(r, s), 0) << "vector " << r << ", state " << s;
      sum += entry(r, s);
    }
    ASSERT_EQ(sum, m) << "vector " << r;
    if (r == 1) continue;
    std::int32_t s = 1;
    while (s <= n && entry(r - 1, s) == entry(r, s)) ++s;
    ASSERT_TRUE(s <= n && entry(r - 1, s) > entry(r, s)) << "vectors " << r - 1 << " and " << r;
  }
}

TEST(Enumeration, EveryPairGivesAllVectorsInDescendingOrderInBothLayouts) {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  for (std::int32_t m = 0; m <= 12; ++m)
    for (std::int32_t n = 1; n <= 7; ++n) pairs.emplace_back(m, n);
  for (const auto& pair : {std::pair{23, 2}, {200, 2}, {20, 8}, {1, 300}, {0, 50}, {7, 13}})
    pairs.push_back(pair);

  for (const auto& [m, n] : pairs) {
    SCOPED_TRACE(std::to_string(m) + " channels, " + std::to_string(n) + " states");
    const std::int32_t vectors = combination(m, n);
    occ::IntegerMatrix by_row, by_column;
    std::int32_t rows = 0, cols = 0;

    count_ball2bin(m, n, by_row, rows, cols);
    ASSERT_EQ(rows, vectors);
    ASSERT_EQ(cols, n);
    EXPECT_EQ(math_utility::row_layout_state.bins, n);
    EXPECT_EQ(math_utility::row_layout_state.count, vectors + 1);
    expect_every_vector_in_order(m, n, vectors, [&](auto r, auto s) { return by_row(r, s); });

    count_ball2bin_t(m, n, by_column, rows, cols);
    ASSERT_EQ(rows, n);
    ASSERT_EQ(cols, vectors);
    EXPECT_EQ(math_utility::column_layout_state.count, vectors + 1);
    expect_every_vector_in_order(m, n, vectors, [&](auto r, auto s) { return by_column(s, r); });
  }
}

// Runs `work` on a thread of its own whose stack holds `stack_bytes`.
void run_on_stack_of(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  const auto run = [](void* body) -> void* {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// One channel in 4000 states: every vector but the first and last passes through all the
// states before its channel's, so an enumeration that took stack per state would need far
// more than the 64 KiB that this thread has.
TEST(Enumeration, ManyStatesNeedNoMoreStackThanFew) {
  constexpr std::int32_t n = 4000;
  occ::IntegerMatrix by_row, by_column;
  std::int32_t row_rows = 0, row_cols = 0, column_rows = 0, column_cols = 0;
  run_on_stack_of(std::size_t{64} << 10, [&] {
    count_ball2bin(1, n, by_row, row_rows, row_cols);
    count_ball2bin_t(1, n, by_column, column_rows, column_cols);
  });
  ASSERT_EQ(row_rows, n);
  ASSERT_EQ(column_cols, n);
  // Vector r holds its one channel in state r.
  for (std::int32_t r = 1; r <= n; ++r)
    for (std::int32_t s = 1; s <= n; ++s) {
      ASSERT_EQ(by_row(r, s), r == s ? 1 : 0) << "row layout, vector " << r << ", state " << s;
      ASSERT_EQ(by_column(s, r), r == s ? 1 : 0) << "column layout, vector " << r;
    }
}

TEST(Enumeration, SecondRowLayoutCallReplacesTheTable) {
  occ::IntegerMatrix table;
  std::int32_t rows = 0, cols = 0;
  count_ball2bin(2, 3, table, rows, cols);
  count_ball2bin(3, 2, table, rows, cols);
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(modules_test::rows_of(table), (Vectors{{3, 0}, {2, 1}, {1, 2}, {0, 3}}));
}

TEST(Enumeration, ColumnLayoutReusesHeldStorageAsItIs) {
  auto table = modules_test::filled<std::int32_t>(4, 7, 9);
  std::int32_t rows = -5, cols = -5;
  count_ball2bin_t(2, 3, table, rows, cols);
  EXPECT_EQ(rows, -5);
  EXPECT_EQ(cols, -5);
  EXPECT_EQ(modules_test::rows_of(table), (Vectors{{2, 1, 1, 0, 0, 0, 9},
                                                   {0, 1, 0, 2, 1, 0, 9},
                                                   {0, 0, 1, 0, 1, 2, 9},
                                                   {9, 9, 9, 9, 9, 9, 9}}));
}

struct Refusal {
  std::string what;
  std::function<void()> call;
  std::string report;
};

void enumerate_by_row(std::int32_t m, std::int32_t n) {
  occ::IntegerMatrix table;
  std::int32_t rows = 0, cols = 0;
  count_ball2bin(m, n, table, rows, cols);
}

void enumerate_by_column(std::int32_t m, std::int32_t n) {
  occ::IntegerMatrix table;
  std::int32_t rows = 0, cols = 0;
  count_ball2bin_t(m, n, table, rows, cols);
}

TEST(Enumeration, TablesThatCannotBeWrittenAreRefusedWithExitStatusOne) {
  const std::string vector_limit = "; a table holds at most 2147483647 vectors\n";
  const std::string element_limit = "; a table holds at most 2147483647 elements\n";
  // clang-format off
  const Refusal refusals[] = {
      {"no states", [] { enumerate_by_row(2, 0); },
       "count_ball2bin: refused: 0 states for 2 channels; the number of states must be 1 or "
       "more\n"},
      {"negative states, column layout", [] { enumerate_by_column(0, -3); },
       "count_ball2bin_t: refused: -3 states for 0 channels; the number of states must be 1 or "
       "more\n"},
      {"just over 2^31 vectors", [] { enumerate_by_row(2, 65536); },
       "count_ball2bin: refused: 2 channels in 65536 states give 2147516416 occupancy vectors" +
           vector_limit},
      {"beyond 2^63 vectors", [] { enumerate_by_column(100, 30); },
       "count_ball2bin_t: refused: 100 channels in 30 states give 2^63 or more occupancy vectors" +
           vector_limit},
      {"2^31 or more elements", [] { enumerate_by_row(16, 15); },
       "count_ball2bin: refused: 145422675 occupancy vectors of 15 states make 2181340125 table "
       "elements" + element_limit},
      {"the largest vector count and elements", [] { enumerate_by_column(1, int32_max); },
       "count_ball2bin_t: refused: 2147483647 occupancy vectors of 2147483647 states make "
       "4611686014132420609 table elements" + element_limit},
      {"held storage too small",
       [] {
         auto table = modules_test::filled<std::int32_t>(3, 5, 0);
         std::int32_t rows = 0, cols = 0;
         count_ball2bin_t(2, 3, table, rows, cols);
       },
       "new_combinator_mem_recursive: refused: 6 occupancy vectors of 3 open states out of 3, "
       "from vector 1 on, do not fit a table of 3 states and 5 vectors\n"},
      {"recursion given more open states than bins",
       [] {
         auto table = modules_test::filled<std::int32_t>(10, 2, 0);
         math_utility::row_layout_state.bins = 2;
         math_utility::row_layout_state.count = 1;
         math_utility::combinator_mem_recursive(1, 3, table);
       },
       "combinator_mem_recursive: refused: 3 occupancy vectors of 3 open states out of 2, from "
       "vector 1 on, do not fit a table of 2 states and 10 vectors\n"},
  };
  // clang-format on
  for (const Refusal& refusal : refusals) {
    const test_support::ChildResult result = test_support::run_in_child(refusal.call);
    EXPECT_EQ(result.exit_status, 1) << refusal.what;
    EXPECT_EQ(result.out, "") << refusal.what;
    EXPECT_EQ(result.err, refusal.report) << refusal.what;
  }
}

TEST(Kronecker, EveryElementIsTheProductOfItsPair) {
  struct Shape {
    std::int32_t m1, m2, n1, n2;
  };
  for (const Shape& shape : {Shape{1, 2, 2, 1}, Shape{1, 1, 2, 3}, Shape{2, 3, 1, 1},
                             Shape{2, 3, 3, 2}, Shape{3, 1, 1, 4}}) {
    SCOPED_TRACE(std::to_string(shape.m1) + "x" + std::to_string(shape.m2) + " by " +
                 std::to_string(shape.n1) + "x" + std::to_string(shape.n2));
    auto a = modules_test::filled(shape.m1, shape.m2, 0.0);
    auto b = modules_test::filled(shape.n1, shape.n2, 0.0);
    for (std::int64_t p = 0; p < a.size(); ++p) a.data()[p] = 1.5 + p * 0.75;
    for (std::int64_t p = 0; p < b.size(); ++p) b.data()[p] = -2.0 + p * 1.25;
    const std::int32_t z_rows = shape.m1 * shape.n1, z_cols = shape.m2 * shape.n2;
    // One column beyond the product, which must stay as it is.
    auto z = modules_test::filled(z_rows, z_cols + 1, 99.0);
    math_utility::kron(a, b, z, shape.m1, shape.m2, shape.n1, shape.n2);
    for (std::int32_t p = 1; p <= shape.m1; ++p)
      for (std::int32_t q = 1; q <= shape.m2; ++q)
        for (std::int32_t r = 1; r <= shape.n1; ++r)
          for (std::int32_t s = 1; s <= shape.n2; ++s)
            EXPECT_EQ(z((p - 1) * shape.n1 + r, (q - 1) * shape.n2 + s), a(p, q) * b(r, s));
    for (std::int32_t i = 1; i <= z_rows; ++i) EXPECT_EQ(z(i, z_cols + 1), 99.0);
  }
}

TEST(Kronecker, WorkedExample) {
  const auto a = modules_test::matrix_of<double>(1, 2, {1, 2});
  const auto b = modules_test::matrix_of<double>(2, 1, {3, 4});
  auto z = modules_test::filled(2, 2, 0.0);
  math_utility::kron(a, b, z, 1, 2, 2, 1);
  EXPECT_EQ(z(1, 1), 3.0);
  EXPECT_EQ(z(2, 1), 4.0);
  EXPECT_EQ(z(1, 2), 6.0);
  EXPECT_EQ(z(2, 2), 8.0);
}

TEST(Kronecker, EmptyFirstOperandWritesNothing) {
  const auto a = modules_test::filled(2, 2, 1.0);
  const auto b = modules_test::filled(2, 2, 1.0);
  auto z = modules_test::filled(4, 4, 7.0);
  math_utility::kron(a, b, z, 0, 2, 2, 2);
  math_utility::kron(a, b, z, 2, 0, 2, 2);
  for (std::int64_t p = 0; p < z.size(); ++p) EXPECT_EQ(z.data()[p], 7.0);
}

TEST(Kronecker, NanSpreadsOverItsBlockOnly) {
  auto a = modules_test::matrix_of<double>(2, 2, {1, 2, 3, 4});
  a(2, 1) = std::numeric_limits<double>::quiet_NaN();
  const auto b = modules_test::filled(2, 3, 1.0);
  auto z = modules_test::filled(4, 6, 0.0);
  math_utility::kron(a, b, z, 2, 2, 2, 3);
  for (std::int32_t i = 1; i <= 4; ++i)
    for (std::int32_t j = 1; j <= 6; ++j)
      EXPECT_EQ(std::isnan(z(i, j)), i >= 3 && j <= 3) << "(" << i << ", " << j << ")";
}

TEST(NanTest, TrueExactlyForNansAndRaisesNoFlag) {
  using limits = std::numeric_limits<double>;
  struct Case {
    double value;
    bool nan;
  };
  // clang-format off
  const Case cases[] = {
      {limits::quiet_NaN(), true}, {-limits::quiet_NaN(), true},
      {limits::signaling_NaN(), true}, {limits::infinity(), false},
      {-limits::infinity(), false}, {0.0, false}, {-0.0, false}, {1.0, false},
      {limits::denorm_min(), false}, {limits::max(), false}, {precisioninfo::eps, false},
  };
  // clang-format on
  std::feclearexcept(FE_ALL_EXCEPT);
  for (const Case& c : cases) EXPECT_EQ(math_utility::isnan(c.value), c.nan) << c.value;
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

}  // namespace
