// The kernel of the reference simulation: one thread per cell moves the cell's channels by
// whole steps, with one of the occupancy steppers of <gating/...>, and keeps the cell's state
// as its row in the occupancy table. One source serves both ways of drawing, from the cell's
// Saru record inside the kernel and from an array that gen_rand_saru_c2050 filled beforehand.
//
// The kernel is written for how a GPU runs it. The number of states is a template parameter,
// so that every loop of the kernel's own over the states has a trip count fixed at compile
// time and unrolls, and the occupancy stays in registers, indexed only by constants. The
// per-channel step (PerChannelStep) keeps it so: its loop over channels runs the cell's
// channel count, the same in every cell, so every thread of a warp takes the same trip count,
// and the state that a channel leaves and the one it takes are found by counting comparisons,
// not by searching. The steppers' tables are read from device memory, where threads that read
// different rows cost no more than threads that read the same one.
#pragma once

#include <gating/gillespie.h>
#include <gating/multinomial.h>
#include <gating/per_channel.h>
#include <gating/rates.h>
#include <gpu/gpu.h>
#include <gpurng/saru.h>
#include <modules/math_utility.h>

#include <cstdint>

namespace simulation {

// The number of the N values that do not exceed x: for ascending values, the index of the
// first one above x.
template <std::int32_t N>
OCC_HOST_DEVICE inline std::int32_t count_not_above(const double* values, double x) {
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < N; ++k) count += values[k] <= x ? 1 : 0;
  return count;
}

// One step of every channel of a cell by per_channel's table, with the draws and the result of
// occtools::gating::per_channel::step: the channels are taken state by state, in the order of the
// states, each drawing one double and taking the first destination of its state's row whose bound
// exceeds the draw. Channel c is in the state whose range of channel numbers holds c: the count of
// the states that end at or before c. The row's last bound is 2, above every draw, so only the
// first States - 1 bounds are compared.
template <std::int32_t States, typename Draws>
OCC_HOST_DEVICE void move_channels(const occtools::gating::per_channel::Table& table,
                                   std::int32_t channels, std::int32_t (&occupancy)[States],
                                   Draws& draws) {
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
    const double u = draws.draw_double();
    const std::int32_t to =
        table.destinations[from][count_not_above<States - 1>(table.bounds[from], u)];
    for (std::int32_t s = 0; s < States; ++s) moved[s] += to == s ? 1 : 0;
  }
  for (std::int32_t s = 0; s < States; ++s) occupancy[s] = moved[s];
}

// The steps of a cell, one per method: each moves a cell's occupancy, which the ranking gives
// and which therefore sums to the channel count, so the steppers' refusal of a vector that does
// not cannot happen and is not looked at.

// One draw per channel, by P = exp(Q dt)'s table; both ways of drawing.
struct PerChannelStep {
  const occtools::gating::per_channel::Table* table;  // device memory

  template <std::int32_t States, typename Draws>
  OCC_HOST_DEVICE void operator()(std::int32_t channels, std::int32_t (&occupancy)[States],
                                  Draws& draws) const {
    move_channels(*table, channels, occupancy, draws);
  }
};

// Each state's channels by a multinomial over P's row; draws in the kernel only.
struct MultinomialStep {
  const occtools::gating::multinomial::Table* table;  // device memory

  template <std::int32_t States, typename Draws>
  OCC_HOST_DEVICE void operator()(std::int32_t channels, std::int32_t (&occupancy)[States],
                                  Draws& draws) const {
    occtools::gating::multinomial::step<States>(*table, channels, occupancy, draws);
  }
};

// Event by event, from the rates; draws in the kernel only.
struct GillespieStep {
  const occtools::gating::rates::Rates* rates;  // device memory
  double dt;

  template <std::int32_t States, typename Draws>
  OCC_HOST_DEVICE void operator()(std::int32_t channels, std::int32_t (&occupancy)[States],
                                  Draws& draws) const {
    occtools::gating::gillespie::step(*rates, dt, channels, occupancy, draws);
  }
};

// The row of the cell at `row` of the ranking's table after `steps` steps.
template <std::int32_t States, typename Step, typename Draws>
OCC_HOST_DEVICE std::int64_t advance_cell(const math_utility::OccupancyRankingView& view,
                                          const Step& step, std::int64_t row, std::int32_t steps,
                                          Draws& draws) {
  // The view with its state count fixed, so that its loops over the states unroll too.
  const math_utility::OccupancyRankingView ranking{view.counts, view.channels, States};
  std::int32_t occupancy[States];
  // With one state there is one vector, every channel in it, at row 1; the steps still draw.
  if constexpr (States == 1)
    occupancy[0] = ranking.channels;
  else
    ranking.vector_of(row, occupancy);
  for (std::int32_t s = 0; s < steps; ++s) step(ranking.channels, occupancy, draws);
  if constexpr (States == 1)
    return row;
  else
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

// Moves cell i, for every thread i below `cells`, by `steps` steps of `step`, its draws from
// `source`, for a scheme of `States` states.
template <std::int32_t States, typename Step, typename Source>
OCC_KERNEL void advance_cells(math_utility::OccupancyRankingView ranking, Step step,
                              std::int64_t* rows, std::int32_t cells, std::int32_t steps,
                              Source source) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= cells) return;
  auto draws = source.open(cell);
  rows[cell] = advance_cell<States>(ranking, step, rows[cell], steps, draws);
  source.close(cell, draws);
}

}  // namespace simulation
