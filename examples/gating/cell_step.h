// The kernel of the reference simulation: one thread per cell moves the cell's channels by
// whole steps and keeps the cell's state as its row in the occupancy table. One source serves
// both ways of drawing, from the cell's Saru record inside the kernel and from an array that
// gen_rand_saru_c2050 filled beforehand, and gives the same trajectories either way.
//
// The kernel is written for how a GPU runs it. The number of states is a template parameter,
// so that every loop over the states has a trip count fixed at compile time and unrolls: the
// cell's occupancy stays in registers, indexed only by constants, with no frame in local
// memory. The loop over channels runs the cell's channel count, the same in every cell, so
// every thread of a warp takes the same trip count; the state a channel leaves and the state it
// takes are found by counting comparisons, not by searching, so no lane waits for another.
// The step's table is read from device memory, where threads that read different rows of it
// cost no more than threads that read the same one.
#pragma once

#include <gpu/gpu.h>
#include <gpurng/saru.h>
#include <modules/math_utility.h>

#include <cstdint>

#include "channel_step.h"
#include "schemes.h"

namespace gating {

// What a thread needs to move its cell: the ranking of the cell's occupancy table (its counts
// in device memory) and the channels' step (in device memory). Passed to the kernel by value.
struct CellModel {
  math_utility::OccupancyRankingView ranking;
  const ChannelStep* step;
};

// The number of the n values that do not exceed x: for ascending values, the index of the
// first one above x.
template <std::int32_t N>
OCC_HOST_DEVICE inline std::int32_t count_not_above(const double* values, double x) {
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < N; ++k) count += values[k] <= x ? 1 : 0;
  return count;
}

// The state (0-based) that a channel in state `from` takes for the draw u: the first
// destination whose bound exceeds u. The last bound is 2, above every draw, so only the first
// States - 1 are compared.
template <std::int32_t States>
OCC_HOST_DEVICE inline std::int32_t destination(const ChannelStep& step, std::int32_t from,
                                                double u) {
  return step.destinations[from][count_not_above<States - 1>(step.bounds[from], u)];
}

// One step of every channel of a cell. The channels are taken state by state, in the order of
// the states, each drawing one double and moving to its destination. Channels are independent,
// so the cell's new occupancy has exactly the distribution of the continuous-time chain one
// step later. Channel c is in the state whose range of channel numbers holds c: the count of
// the states that end at or before c.
template <std::int32_t States, typename Draws>
OCC_HOST_DEVICE void move_channels(const ChannelStep& step, std::int32_t channels,
                                   std::int32_t (&occupancy)[States], Draws& draws) {
  std::int32_t ends[States];  // one past the last channel number of each state
  std::int32_t moved[States];
  std::int32_t end = 0;
  for (std::int32_t s = 0; s < States; ++s) {
    end += occupancy[s];
    ends[s] = end;
    moved[s] = 0;
  }
  for (std::int32_t c = 0; c < channels; ++c) {
    std::int32_t from = 0;
    for (std::int32_t s = 0; s + 1 < States; ++s) from += ends[s] <= c ? 1 : 0;
    const std::int32_t to = destination<States>(step, from, draws.draw_double());
    for (std::int32_t s = 0; s < States; ++s) moved[s] += to == s ? 1 : 0;
  }
  for (std::int32_t s = 0; s < States; ++s) occupancy[s] = moved[s];
}

// The row of the cell at `row` after `steps` steps. Each step makes one draw per channel.
template <std::int32_t States, typename Draws>
OCC_HOST_DEVICE std::int64_t advance_cell(const CellModel& model, std::int64_t row,
                                          std::int32_t steps, Draws& draws) {
  // The view with its state count fixed, so that its loops over the states unroll too.
  const math_utility::OccupancyRankingView ranking{model.ranking.counts, model.ranking.channels,
                                                   States};
  std::int32_t occupancy[States];
  ranking.vector_of(row, occupancy);
  for (std::int32_t s = 0; s < steps; ++s)
    move_channels(*model.step, ranking.channels, occupancy, draws);
  return ranking.row_of(occupancy);
}

// Drawing inside the kernel: a cell's thread loads the cell's Saru record, draws from it and
// stores it back, continuing the sequence that libgpurng's draw functions give.
struct RecordDraws {
  Saru* records;

  OCC_DEVICE Saru open(std::int32_t cell) const { return records[cell]; }
  OCC_DEVICE void close(std::int32_t cell, const Saru& saru) const { records[cell] = saru; }
};

// Drawing through an array: the draws that gen_rand_saru_c2050 stored beforehand, draw k of
// cell i at element k x cells + i, read in that order.
struct ArrayDraws {
  const double* draws;
  std::int32_t cells;

  struct Cursor {
    const double* next;
    std::int32_t stride;

    OCC_DEVICE double draw_double() {
      const double u = *next;
      next += stride;
      return u;
    }
  };

  OCC_DEVICE Cursor open(std::int32_t cell) const { return {draws + cell, cells}; }
  OCC_DEVICE void close(std::int32_t, const Cursor&) const {}
};

// Moves cell i, for every thread i below `cells`, by `steps` steps, its draws from `source`,
// for a scheme of `States` states.
template <std::int32_t States, typename Source>
OCC_KERNEL void advance_cells(CellModel model, std::int64_t* rows, std::int32_t cells,
                              std::int32_t steps, Source source) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= cells) return;
  auto draws = source.open(cell);
  rows[cell] = advance_cell<States>(model, rows[cell], steps, draws);
  source.close(cell, draws);
}

}  // namespace gating
