// The matrix type: column-major storage with 1-based indices, extents, allocation with and
// without a status, release and moves.
#include "modules/matrix.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "tests/support/child_process.h"

namespace {

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();

TEST(Matrix, ElementsAreStoredColumnByColumn) {
  occ::IntegerMatrix matrix;
  matrix.allocate(3, 2);
  for (std::int32_t p = 0; p < 6; ++p) matrix.data()[p] = p;
  EXPECT_EQ(matrix(1, 1), 0);
  EXPECT_EQ(matrix(3, 1), 2);
  EXPECT_EQ(matrix(1, 2), 3);
  EXPECT_EQ(matrix(3, 2), 5);
}

TEST(Matrix, ExtentsOfZeroOrLessAreEmptyDimensions) {
  occ::DoubleMatrix matrix;
  EXPECT_FALSE(matrix.allocated());
  std::int32_t status = -1;
  matrix.allocate(-3, 4, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(matrix.allocated());
  EXPECT_EQ(matrix.rows(), 0);
  EXPECT_EQ(matrix.cols(), 4);
  EXPECT_EQ(matrix.size(), 0);
  matrix.release();
  EXPECT_FALSE(matrix.allocated());
  EXPECT_EQ(matrix.cols(), 0);
}

TEST(Matrix, MovesHandOverTheStorage) {
  occ::IntegerMatrix first;
  first.allocate(2, 5);
  const std::int32_t* storage = first.data();
  occ::IntegerMatrix second(std::move(first));
  EXPECT_FALSE(first.allocated());
  EXPECT_EQ(second.data(), storage);
  EXPECT_EQ(second.rows(), 2);
  EXPECT_EQ(second.cols(), 5);
  occ::IntegerMatrix third;
  third.allocate(1, 1);
  third = std::move(second);
  EXPECT_EQ(third.data(), storage);
  EXPECT_FALSE(second.allocated());
}

// The address sanitizer's allocator ends the process on a request of this size instead of
// failing it, so these run without it.
#if !defined(__SANITIZE_ADDRESS__)
TEST(Matrix, StorageBeyondReachFailsWithAStatusOrTheAllocationReport) {
  occ::DoubleMatrix matrix;
  std::int32_t status = -1;
  matrix.allocate(int32_max, int32_max, status);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(matrix.allocated());

  const test_support::ChildResult result = test_support::run_in_child([] {
    occ::DoubleMatrix unreachable;
    unreachable.allocate(int32_max, int32_max);
  });
  EXPECT_EQ(result.exit_status, 127);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "0: ALLOCATE: 9223372036854775807 bytes requested; not enough memory\n");
}
#endif

}  // namespace
