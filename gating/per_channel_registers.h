// The per-channel step laid out for a GPU, for a cell whose occupancy a kernel holds in
// registers: the number of states is a template parameter, so that every loop over the states
// has a trip count fixed at compile time and unrolls, and the occupancy is indexed only by
// constants. Its loop over channels runs the cell's channel count, the same in every cell of a
// grid of identical cells, so every thread of a warp takes the same trip count; the state that
// a channel leaves and the one it takes are found by counting comparisons, not by searching.
// Kernel-side, the same draws and the same result as occtools::gating::per_channel::step
// (<gating/per_channel.h>) on every backend.
#pragma once

#include "gating/per_channel.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::per_channel {

// The number of the N values that do not exceed x: for ascending values, the index of the
// first one above x.
template <std::int32_t N>
OCC_HOST_DEVICE inline std::int32_t count_not_above(const double* values, double x) {
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < N; ++k) count += values[k] <= x ? 1 : 0;
  return count;
}

// One step of every channel of a cell by the table, with the draws and the result of step:
// the channels are taken state by state, in the order of the states, each drawing one double
// and taking the first destination of its state's row whose bound exceeds the draw. Channel c
// is in the state whose range of channel numbers holds c: the count of the states that end at
// or before c. The row's last bound is 2, above every draw, so only the first States - 1
// bounds are compared. Requires table.states == States and an occupancy of `channels`
// channels with no negative entry (which it does not check).
template <std::int32_t States, typename Draws>
OCC_HOST_DEVICE void move_channels(const Table& table, std::int32_t channels,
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
    const double u = draws.draw_double();
    const std::int32_t to =
        table.destinations[from][count_not_above<States - 1>(table.bounds[from], u)];
    for (std::int32_t s = 0; s < States; ++s) moved[s] += to == s ? 1 : 0;
  }
  for (std::int32_t s = 0; s < States; ++s) occupancy[s] = moved[s];
}

}  // namespace occtools::gating::per_channel
