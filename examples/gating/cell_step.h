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
//
// A step that its stepper refuses stops the cell there and raises the launch's refusal word in
// device memory, which the host reads after the launch: no refusal passes silently.
#pragma once

#include <gating/gillespie.h>
#include <gating/multinomial.h>
#include <gating/per_channel.h>
#include <gating/per_channel_registers.h>
#include <gating/rates.h>
#include <gpu/gpu.h>
#include <gpurng/saru.h>
#include <modules/math_utility.h>

#include <atomic>
#include <cstdint>

namespace simulation {

// The per-channel step of a cell in registers, which the Python package's stepper shares.
using occtools::gating::per_channel::move_channels;

// The steps of a cell, one per method: each moves a cell's occupancy, which the ranking gives
// and which therefore sums to the channel count, by one step (GillespieStep by a launch's
// steps at once), and returns the stepper's status: ok, or why it refused the step (a bound of
// its loops reached or, for Gillespie, too many expected events), the occupancy and the draws
// then as they were.

// One draw per channel, by P = exp(Q dt)'s table; both ways of drawing. Drawing from the
// record, it compares each draw's 64-bit word with the table's last words, in integers only
// (no FP64 instruction; .ci/cuda-checks holds it to that), with the rows of up to 6 states in
// registers; drawing through the array, the doubles with the bounds. It never refuses.
struct PerChannelStep {
  const occtools::gating::per_channel::Table* table;  // device memory

  template <std::int32_t States, typename Draws>
  OCC_HOST_DEVICE occtools::gating::Status operator()(std::int32_t channels,
                                                      std::int32_t (&occupancy)[States],
                                                      Draws& draws) const {
    move_channels(*table, channels, occupancy, draws);
    return occtools::gating::Status::ok;
  }
};

// Each state's channels by a multinomial over P's row; draws in the kernel only.
struct MultinomialStep {
  const occtools::gating::multinomial::Table* table;  // device memory

  template <std::int32_t States, typename Draws>
  OCC_HOST_DEVICE occtools::gating::Status operator()(std::int32_t channels,
                                                      std::int32_t (&occupancy)[States],
                                                      Draws& draws) const {
    return occtools::gating::multinomial::step<States>(*table, channels, occupancy, draws);
  }
};

// Event by event, from the rates; draws in the kernel only. It makes a launch's steps in one
// call, as one loop of events and step ends, so that the lanes of a warp wait for each other once
// per launch rather than once per step; the bits are those of one step at a time.
struct GillespieStep {
  const void* rates;  // device memory: the scheme as occtools::gating::Rates<States>
  double dt;

  // `count` steps, stopping at the first that the stepper refuses, the occupancy and the draws
  // then as they were after the steps before it.
  template <std::int32_t States, typename Draws>
  OCC_HOST_DEVICE occtools::gating::Status steps(std::int32_t channels,
                                                 std::int32_t (&occupancy)[States],
                                                 std::int32_t count, Draws& draws) const {
    return occtools::gating::gillespie::steps(
               *static_cast<const occtools::gating::Rates<States>*>(rates), dt, count, channels,
               occupancy, draws)
        .status;
  }
};

// `count` steps of `step`, stopping at the first that it refuses: in one call for a step that
// makes them all at once (a member steps, as GillespieStep's), else one call per step.
template <std::int32_t States, typename Step, typename Draws>
OCC_HOST_DEVICE occtools::gating::Status make_steps(const Step& step, std::int32_t channels,
                                                    std::int32_t (&occupancy)[States],
                                                    std::int32_t count, Draws& draws) {
  if constexpr (requires { step.steps(channels, occupancy, count, draws); }) {
    return step.steps(channels, occupancy, count, draws);
  } else {
    occtools::gating::Status status = occtools::gating::Status::ok;
    for (std::int32_t s = 0; s < count && status == occtools::gating::Status::ok; ++s)
      status = step(channels, occupancy, draws);
    return status;
  }
}

// The row of the cell at `row` of the ranking's table after `steps` steps, or after the steps
// before the first that the stepper refused, `status` then saying why (else ok).
template <std::int32_t States, typename Step, typename Draws>
OCC_HOST_DEVICE std::int64_t advance_cell(const math_utility::OccupancyRankingView& view,
                                          const Step& step, std::int64_t row, std::int32_t steps,
                                          Draws& draws, occtools::gating::Status& status) {
  // The view with its state count fixed, so that its loops over the states unroll too.
  const math_utility::OccupancyRankingView ranking{view.counts, view.channels, States};
  std::int32_t occupancy[States];
  // With one state there is one vector, every channel in it, at row 1; the steps still draw.
  if constexpr (States == 1)
    occupancy[0] = ranking.channels;
  else
    ranking.vector_of(row, occupancy);
  status = make_steps(step, ranking.channels, occupancy, steps, draws);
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

// Sets the launch's refusal word, 0 (ok) until then, to `status` unless a thread of the launch
// set it first.
OCC_HOST_DEVICE inline void raise_refusal(std::int32_t* refusal, occtools::gating::Status status) {
  const auto code = static_cast<std::int32_t>(status);
#if defined(__CUDA_ARCH__)
  atomicCAS(refusal, 0, code);
#else
  std::int32_t unset = 0;
  std::atomic_ref<std::int32_t>(*refusal).compare_exchange_strong(unset, code);
#endif
}

// Moves cell i, for every thread i below `cells`, by `steps` steps of `step`, its draws from
// `source`, for a scheme of `States` states. A cell whose step the stepper refuses stays as it
// was before that step, and raises the refusal in *refusal (device memory).
template <std::int32_t States, typename Step, typename Source>
OCC_KERNEL void advance_cells(math_utility::OccupancyRankingView ranking, Step step,
                              std::int64_t* rows, std::int32_t cells, std::int32_t steps,
                              Source source, std::int32_t* refusal) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= cells) return;
  auto draws = source.open(cell);
  occtools::gating::Status status = occtools::gating::Status::ok;
  rows[cell] = advance_cell<States>(ranking, step, rows[cell], steps, draws, status);
  source.close(cell, draws);
  if (status != occtools::gating::Status::ok) raise_refusal(refusal, status);
}

}  // namespace simulation
