// The grid kernel's per-channel step, laid out for a GPU (fixed trip counts, the occupancy in
// registers), against the library's occtools::gating::per_channel::step: the same vector and the
// same draws used, for every state count the kernel is built for and for vectors of every shape.
// And the kernel's handling of a step that its stepper refuses: the cell stops as it was, and
// the launch's refusal word says why.
#include <gating/per_channel.h>
#include <gating/rates.h>
#include <gating/step_matrix.h>
#include <gpurng/saru.h>
#include <gtest/gtest.h>
#include <modules/error_codes.h>
#include <modules/math_utility.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "cell_grid.h"
#include "cell_step.h"

namespace {

// Rates of a chain of `states` states, random enough that every row of P has several
// destinations, and some transitions of zero rate, so that rows with unreachable states and
// the bound of 2 are taken too.
occtools::gating::rates::Rates random_scheme(std::int32_t states, std::mt19937_64& engine) {
  std::uniform_real_distribution<double> rate(0.0, 3.0);
  occtools::gating::rates::Rates scheme;
  scheme.states = states;
  for (std::int32_t i = 0; i < states; ++i)
    for (std::int32_t j = 0; j < states; ++j)
      if (i != j && (i + j) % 3 != 0) scheme.q[i][j] = rate(engine);
  return scheme;
}

template <std::int32_t States>
void check_states(std::mt19937_64& engine) {
  SCOPED_TRACE(testing::Message() << States << " states");
  const occtools::gating::rates::Rates scheme = random_scheme(States, engine);
  occtools::gating::per_channel::Table table;
  ASSERT_EQ(occtools::gating::per_channel::make_table(
                occtools::gating::step_matrix::of(scheme, 0.7), table),
            occtools::gating::rates::Status::ok);
  std::uniform_int_distribution<std::int32_t> entry(0, 40);
  for (int trial = 0; trial < 200; ++trial) {
    std::int32_t kernel[States];
    std::int32_t library[occtools::gating::rates::max_states] = {};
    std::int32_t channels = 0;
    for (std::int32_t s = 0; s < States; ++s) {
      // Empty states too: about one entry in five is 0.
      kernel[s] = entry(engine) < 8 ? 0 : entry(engine);
      library[s] = kernel[s];
      channels += kernel[s];
    }
    Saru kernel_draws(trial, 17);
    Saru library_draws(trial, 17);
    for (int step = 0; step < 3; ++step) {
      simulation::move_channels(table, channels, kernel, kernel_draws);
      ASSERT_EQ(occtools::gating::per_channel::step(table, channels, library, library_draws),
                occtools::gating::rates::Status::ok);
    }
    for (std::int32_t s = 0; s < States; ++s) ASSERT_EQ(kernel[s], library[s]) << "state " << s;
    ASSERT_EQ(kernel_draws.draw_double(), library_draws.draw_double()) << "draws used differ";
  }
}

template <std::int32_t... Counts>
void check_each(std::mt19937_64& engine, std::integer_sequence<std::int32_t, Counts...>) {
  (check_states<Counts + 1>(engine), ...);
}

TEST(CellStep, PerChannelStepIsTheLibrarysForEveryStateCount) {
  std::mt19937_64 engine(2026);
  check_each(engine, std::make_integer_sequence<std::int32_t, simulation::max_states>{});
}

// The cell's record of the steps it refused.
struct RefusalRecord {
  struct Cursor {
    bool refused = false;
  };
  Cursor open(std::int32_t) const { return {}; }
  void close(std::int32_t, const Cursor&) const {}
};

// Moves one channel from state 0 to state 1 per step, and refuses a step with none left in
// state 0 as a stepper refuses one that reached its cap. A step after a refused one would
// move a channel back.
struct FillingStep {
  template <std::int32_t States>
  occtools::gating::Status operator()(std::int32_t, std::int32_t (&occupancy)[States],
                                      RefusalRecord::Cursor& record) const {
    if (record.refused) {
      ++occupancy[0];
      --occupancy[1];
      return occtools::gating::Status::ok;
    }
    if (occupancy[0] == 0) {
      record.refused = true;
      return occtools::gating::Status::cap_reached;
    }
    --occupancy[0];
    ++occupancy[1];
    return occtools::gating::Status::ok;
  }
};

template <typename T>
T* device_copy(const std::vector<T>& values) {
  void* memory = nullptr;
  EXPECT_EQ(cudaMalloc(&memory, values.size() * sizeof(T)), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(memory, values.data(), values.size() * sizeof(T), cudaMemcpyHostToDevice),
            cudaSuccess);
  return static_cast<T*>(memory);
}

// The cells of every row of 3 channels over 2 states, by 0 to 4 steps: a cell that runs out of
// channels in state 0 stops at its refused step, the others make every step, and the launch's
// refusal word holds the refusal exactly when a cell refused.
TEST(CellStep, ARefusedStepStopsItsCellAndRaisesTheLaunchsRefusal) {
  constexpr std::int32_t channels = 3;
  std::int32_t status = -1;
  const math_utility::OccupancyRanking ranking(channels, 2, status);
  ASSERT_EQ(status, error_codes::success);
  const auto counts_span = ranking.counts();
  std::int64_t* counts =
      device_copy(std::vector<std::int64_t>(counts_span.begin(), counts_span.end()));
  std::vector<std::int64_t> first_rows;
  for (std::int64_t row = 1; row <= ranking.rows(); ++row) first_rows.push_back(row);
  const auto cells = static_cast<std::int32_t>(first_rows.size());
  for (std::int32_t steps = 0; steps <= channels + 1; ++steps) {
    SCOPED_TRACE(testing::Message() << steps << " steps");
    std::int64_t* rows = device_copy(first_rows);
    std::int32_t* refusal = device_copy(std::vector<std::int32_t>{0});
    ASSERT_EQ((gpu::launch<simulation::advance_cells<2, FillingStep, RefusalRecord>>(
                  dim3(1), dim3(cells), math_utility::OccupancyRankingView{counts, channels, 2},
                  FillingStep{}, rows, cells, steps, RefusalRecord{}, refusal)),
              cudaSuccess);
    std::vector<std::int64_t> after(first_rows.size());
    std::int32_t word = -1;
    ASSERT_EQ(cudaMemcpy(after.data(), rows, after.size() * sizeof(std::int64_t),
                         cudaMemcpyDeviceToHost),
              cudaSuccess);
    ASSERT_EQ(cudaMemcpy(&word, refusal, sizeof word, cudaMemcpyDeviceToHost), cudaSuccess);
    bool refused = false;
    for (std::int32_t cell = 0; cell < cells; ++cell) {
      std::vector<std::int32_t> vector(2);
      ASSERT_EQ(ranking.vector_of(first_rows[cell], vector), error_codes::success);
      const std::int32_t moved = std::min(steps, vector[0]);
      refused = refused || vector[0] < steps;
      std::vector<std::int32_t> expected = {vector[0] - moved, vector[1] + moved};
      std::int64_t expected_row = 0;
      ASSERT_EQ(ranking.row_of(expected, expected_row), error_codes::success);
      EXPECT_EQ(after[cell], expected_row) << "cell " << cell;
    }
    EXPECT_EQ(word, static_cast<std::int32_t>(refused ? occtools::gating::Status::cap_reached
                                                      : occtools::gating::Status::ok));
    cudaFree(refusal);
    cudaFree(rows);
  }
  cudaFree(counts);
}

}  // namespace
