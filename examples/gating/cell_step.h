// The kernel of the reference simulation: one thread per cell moves the cell's channels by
// whole steps and keeps the cell's state as its row in the occupancy table. One source serves
// both ways of drawing, from the cell's Saru record inside the kernel and from an array that
// gen_rand_saru_c2050 filled beforehand, and gives the same trajectories either way.
#pragma once

#include <gpurng/saru.h>
#include <gpu/gpu.h>
#include <modules/math_utility.h>

#include <cstdint>

#include "channel_step.h"
#include "schemes.h"

namespace gating {

// What a thread needs to move its cell: the ranking of the cell's occupancy table (its counts
// in device memory) and the channels' step. Passed to the kernel by value.
struct CellModel {
  math_utility::OccupancyRankingView ranking;
  ChannelStep step;
};

// The state that a channel in state `from` (0-based) takes for the draw u.
OCC_HOST_DEVICE inline std::int32_t destination(const ChannelStep& step, std::int32_t from,
                                                double u) {
  std::int32_t k = 0;
  while (u >= step.bounds[from][k]) ++k;
  return step.destinations[from][k];
}

// One step of every channel of a cell: the channels of each state, state by state, draw one
// double each and move to their destinations. Channels are independent, so the cell's new
// occupancy has exactly the distribution of the continuous-time chain one step later. The
// channels that take their state's most probable destination (most of them, in a short step)
// are counted apart, so that the common case is one comparison and no store.
template <typename Draws>
OCC_HOST_DEVICE void move_channels(const ChannelStep& step, std::int32_t states,
                                   std::int32_t* occupancy, Draws& draws) {
  std::int32_t moved[max_states] = {};
  for (std::int32_t from = 0; from < states; ++from) {
    std::int32_t most_probable = 0;
    for (std::int32_t c = 0; c < occupancy[from]; ++c) {
      const double u = draws.draw_double();
      if (u < step.bounds[from][0])
        ++most_probable;
      else
        ++moved[destination(step, from, u)];
    }
    moved[step.destinations[from][0]] += most_probable;
  }
  for (std::int32_t s = 0; s < states; ++s) occupancy[s] = moved[s];
}

// The row of the cell at `row` after `steps` steps. Each step makes one draw per channel.
template <typename Draws>
OCC_HOST_DEVICE std::int64_t advance_cell(const CellModel& model, std::int64_t row,
                                          std::int32_t steps, Draws& draws) {
  std::int32_t occupancy[max_states];
  model.ranking.vector_of(row, occupancy);
  for (std::int32_t s = 0; s < steps; ++s)
    move_channels(model.step, model.ranking.states, occupancy, draws);
  return model.ranking.row_of(occupancy);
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

// Moves cell i, for every thread i below `cells`, by `steps` steps, its draws from `source`.
template <typename Source>
OCC_KERNEL void advance_cells(CellModel model, std::int64_t* rows, std::int32_t cells,
                              std::int32_t steps, Source source) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= cells) return;
  auto draws = source.open(cell);
  rows[cell] = advance_cell(model, rows[cell], steps, draws);
  source.close(cell, draws);
}

}  // namespace gating
