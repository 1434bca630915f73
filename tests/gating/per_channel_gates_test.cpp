// The per-channel table made straight from a gate family's closed form is, bit for bit, the one
// made from its step matrix, and refuses what the closed form refuses; the two-state rows are
// the general rows' ordering and sums.
#include "gating/per_channel_gates.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "gating/gate_family.h"
#include "gating/per_channel.h"
#include "gating/step_matrix.h"

namespace {

namespace gating = occtools::gating;
using gating::GateFamily;
using gating::Status;

template <std::int32_t N>
void expect_same_table(const gating::PerChannelTable<N>& a, const gating::PerChannelTable<N>& b,
                       const GateFamily& family, double dt) {
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t k = 0; k < N; ++k) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(a.bounds[i][k]),
                std::bit_cast<std::uint64_t>(b.bounds[i][k]))
          << family.opening << " " << family.closing << " " << dt << " row " << i;
      EXPECT_EQ(a.last_words[i][k], b.last_words[i][k]) << family.opening << " " << dt;
      EXPECT_EQ(a.destinations[i][k], b.destinations[i][k]) << family.opening << " " << dt;
    }
}

// The family's table, against make_table of step_matrix_of's matrix; a refusal leaves the table
// as it was.
template <std::int32_t N>
void check_family(const GateFamily& family, double dt, Status expected) {
  gating::PerChannelTable<N> table;
  std::memset(&table, 0x5A, sizeof table);
  const gating::PerChannelTable<N> before = table;
  ASSERT_EQ(gating::per_channel::make_table(family, dt, table), expected)
      << family.gates << " " << family.opening << " " << family.closing << " " << dt;
  if (expected != Status::ok) {
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0) << family.opening << " " << dt;
    return;
  }
  gating::StepMatrix<N> matrix;
  ASSERT_EQ(gating::step_matrix_of(family, dt, matrix), Status::ok);
  gating::PerChannelTable<N> from_matrix;
  ASSERT_EQ(gating::per_channel::make_table(matrix, from_matrix), Status::ok);
  expect_same_table(table, from_matrix, family, dt);
}

TEST(PerChannelGates, TableIsTheTableOfTheClosedForm) {
  constexpr double largest = std::numeric_limits<double>::max();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    GateFamily family;
    double dt;
    Status status;
  };
  const Case one_gate[] = {
      {{1, 0.03, 2.0}, 0.1, Status::ok},       // mostly closed
      {{1, 5.0, 0.2}, 0.1, Status::ok},        // mostly open: the destinations swap
      {{1, 1.0, 1.0}, 1e6, Status::ok},        // rows of one half each: a tie
      {{1, 0.0, 1.0}, 0.1, Status::ok},        // closed absorbs: a row without a second state
      {{1, 1.0, 1.0}, 0.0, Status::ok},        // the identity
      {{1, 1e-300, 3.0}, 1e-20, Status::ok},   // a subnormal chance to open
      {{1, largest, largest}, largest, Status::ok},
      {{4, 1.0, 1.0}, 0.1, Status::bad_state_count},
      {{1, -1.0, 1.0}, 0.1, Status::bad_rate},
      {{1, 1.0, nan}, 0.1, Status::bad_rate},
      {{1, 1.0, 1.0}, -0.1, Status::bad_step},
  };
  for (const Case& c : one_gate) check_family<2>(c.family, c.dt, c.status);
  const Case four_gates[] = {
      {{4, 0.5, 1.0}, 0.1, Status::ok},
      {{4, 0.0, 2.0}, 3.0, Status::ok},
      {{4, nan, 1.0}, 0.1, Status::bad_rate},
      {{1, 1.0, 1.0}, 0.1, Status::bad_state_count},
  };
  for (const Case& c : four_gates) check_family<5>(c.family, c.dt, c.status);
}

// The two-state row, made with one comparison, against the general ordering (most probable
// first, ties by state) and cumulative bounds (2 from the last positive one on).
TEST(PerChannelGates, TwoStateRowIsTheGeneralRow) {
  const double rows[][2] = {{0.7, 0.3}, {0.3, 0.7},     {0.5, 0.5},   {1.0, 0.0},
                            {0.0, 1.0}, {-0.0, 1.0},    {1.0, -0.0},  {1.0 - 0x1p-53, 0x1p-53},
                            {1e-300, 1.0}, {0x1p-70, 1.0 - 0x1p-70}};
  for (const auto& row : rows) {
    double bounds[2];
    std::int32_t destinations[2];
    gating::per_channel::detail::fill_row<2>(row, bounds, destinations);
    std::int32_t order[2];
    const std::int32_t count = gating::per_channel::detail::order_descending<2>(
        row, [](std::int32_t) { return true; }, order);
    double general[2];
    gating::per_channel::detail::cumulative_bounds(row, order, count, general);
    for (std::int32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(destinations[k], order[k]) << row[0] << " " << row[1];
      EXPECT_EQ(std::bit_cast<std::uint64_t>(bounds[k]), std::bit_cast<std::uint64_t>(general[k]))
          << row[0] << " " << row[1];
    }
  }
}

}  // namespace
