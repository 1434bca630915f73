// The grid kernel's per-channel step, laid out for a GPU (fixed trip counts, the occupancy in
// registers), against the library's occtools::gating::per_channel::step: the same vector and the
// same draws used, for every state count the kernel is built for and for vectors of every shape.
#include <gating/per_channel.h>
#include <gating/rates.h>
#include <gating/step_matrix.h>
#include <gpurng/saru.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>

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

}  // namespace
