// A user's kernel that ranks occupancy vectors through math_utility::OccupancyRankingView, on
// whatever runs kernels: compiled by nvcc in the CUDA build with no flag beyond the project's
// (the view's calls are host-and-device functions), where it runs on the device (skipped
// without one), and as C++ against the host stand-in otherwise. Every row's vector and the
// row of that vector are those that the checked host ranking gives.
#include <gpu/gpu.h>
#include <modules/error_codes.h>
#include <modules/math_utility.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/gpu_runtime.h"

namespace {

using math_utility::OccupancyRanking;
using math_utility::OccupancyRankingView;
using test_support::device_copy;
using test_support::host_copy;

// Thread i writes the vector of row i + 1 at vectors[i * states], and the row of that vector
// at rows[i].
OCC_KERNEL void rank_every_row(OccupancyRankingView view, std::int32_t* vectors,
                               std::int64_t* rows) {
  const std::int64_t i = std::int64_t{blockIdx.x} * blockDim.x + threadIdx.x;
  if (i >= view.rows()) return;
  std::int32_t* vector = vectors + i * view.states;
  view.vector_of(i + 1, vector);
  rows[i] = view.row_of(vector);
}

TEST(RankingKernel, RanksEveryRowAsTheHostRankingDoes) {
  OCC_TEST_REQUIRE_GPU();
  struct Case {
    std::int32_t channels, states;
  };
  const Case cases[] = {{10, 4}, {1, 1}, {0, 3}, {30, 2}, {6, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels over " << c.states << " states");
    std::int32_t status = -1;
    const OccupancyRanking ranking(c.channels, c.states, status);
    ASSERT_EQ(status, error_codes::success);
    const auto rows = static_cast<std::size_t>(ranking.rows());
    const std::size_t entries = rows * static_cast<std::size_t>(c.states);

    const std::int64_t* counts = device_copy(ranking.counts());
    const std::vector<std::int32_t> unwritten(entries, -1);
    std::int32_t* vectors = device_copy(std::span<const std::int32_t>(unwritten));
    const std::vector<std::int64_t> no_rows(rows, 0);
    std::int64_t* device_rows = device_copy(std::span<const std::int64_t>(no_rows));
    OccupancyRankingView view = ranking.view();
    view.counts = counts;
    const unsigned int threads = 128;
    const dim3 grid(static_cast<unsigned int>((rows + threads - 1) / threads));
    ASSERT_EQ(gpu::launch<rank_every_row>(grid, dim3(threads), view, vectors, device_rows),
              cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    const std::vector<std::int32_t> vectors_seen = host_copy(vectors, entries);
    const std::vector<std::int64_t> rows_seen = host_copy(device_rows, rows);
    for (std::size_t row = 1; row <= rows; ++row) {
      std::vector<std::int32_t> expected(static_cast<std::size_t>(c.states));
      ASSERT_EQ(ranking.vector_of(static_cast<std::int64_t>(row), expected), error_codes::success);
      const auto first = vectors_seen.begin() + static_cast<std::ptrdiff_t>((row - 1) * c.states);
      EXPECT_EQ(std::vector<std::int32_t>(first, first + c.states), expected) << "row " << row;
      EXPECT_EQ(rows_seen[row - 1], static_cast<std::int64_t>(row));
    }
    cudaFree(const_cast<std::int64_t*>(counts));
    cudaFree(vectors);
    cudaFree(device_rows);
  }
}

}  // namespace
