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
#include <type_traits>
#include <utility>

namespace occtools::gating::per_channel {

namespace detail {

// Whether a GPU holds the table in registers beside the kernel's own: its rows' compared
// entries and destinations, read once per step instead of once per channel, for up to 6 states.
// Larger tables are read from memory for each channel, which keeps the kernel free of spills;
// so is every table on the host, where the row's loads cost less than the selects.
template <std::int32_t States>
#if defined(__CUDA_ARCH__)
inline constexpr bool rows_in_registers = States <= 6;
#else
inline constexpr bool rows_in_registers = false;
#endif

// The number of the first N entries of a row, ascending, at which `draw` is not below: the
// position of the first one that it is below.
template <std::int32_t N, typename Entry, typename Value>
OCC_HOST_DEVICE std::int32_t count_not_below(const Entry* entries, Value draw) {
  std::int32_t count = 0;
  for (std::int32_t k = 0; k < N; ++k) count += below(draw, entries[k]) ? 0 : 1;
  return count;
}

// Row `from` of the table's compared entries (last words or bounds) and destinations, chosen
// among the rows in registers by selects, every index a constant (for_each_state unrolls at
// compile time), so that no row goes to the stack.
template <std::int32_t States, typename Entry>
OCC_HOST_DEVICE void select_row(const Entry (&entries)[States][States - 1],
                                const std::int32_t (&destinations)[States][States],
                                std::int32_t from, Entry (&row)[States - 1],
                                std::int32_t (&row_destinations)[States]) {
  gating::detail::for_each_state<States>([&](auto s) {
    const bool taken = s == from;
    gating::detail::for_each_state<States - 1>(
        [&](auto k) { row[k] = s == 0 || taken ? entries[s][k] : row[k]; });
    gating::detail::for_each_state<States>([&](auto k) {
      row_destinations[k] = s == 0 || taken ? destinations[s][k] : row_destinations[k];
    });
  });
}

// The destination at `position` of a row in registers, chosen by selects.
template <std::int32_t States>
OCC_HOST_DEVICE std::int32_t destination_at(const std::int32_t (&row_destinations)[States],
                                            std::int32_t position) {
  std::int32_t to = row_destinations[0];
  gating::detail::for_each_state<States>(
      [&](auto k) { to = k == position ? row_destinations[k] : to; });
  return to;
}

// The destination of a channel of state `from` for one draw.
template <std::int32_t States, typename Draws>
struct ChannelMover {
  using Entry = decltype(draw_compared(std::declval<Draws&>()));
  Entry entries[States][States - 1];
  std::int32_t destinations[States][States];

  OCC_HOST_DEVICE explicit ChannelMover(const Table& table) {
    gating::detail::for_each_state<States>([&](auto s) {
      const auto* row = compared_row<Draws>(table, s);
      gating::detail::for_each_state<States - 1>([&](auto k) { entries[s][k] = row[k]; });
      gating::detail::for_each_state<States>(
          [&](auto k) { destinations[s][k] = table.destinations[s][k]; });
    });
  }

  OCC_HOST_DEVICE std::int32_t destination(std::int32_t from, Draws& draws) const {
    Entry row[States - 1];
    std::int32_t row_destinations[States];
    select_row<States>(entries, destinations, from, row, row_destinations);
    return destination_at<States>(row_destinations,
                                  count_not_below<States - 1>(row, draw_compared(draws)));
  }
};

// As ChannelMover, reading the row from the table for every channel.
template <std::int32_t States, typename Draws>
struct ChannelMoverFromMemory {
  const Table& table;

  OCC_HOST_DEVICE std::int32_t destination(std::int32_t from, Draws& draws) const {
    return table.destinations[from][count_not_below<States - 1>(
        compared_row<Draws>(table, from), draw_compared(draws))];
  }
};

}  // namespace detail

// One step of every channel of a cell by the table, with the draws and the result of step:
// the channels are taken state by state, in the order of the states, each drawing once (a
// word compared with the rows' last words where Draws gives words, else a double compared with
// the bounds) and taking the first destination of its state's row that the draw is below.
// Channel c is in the state whose range of channel numbers holds c: the count of the states
// that end at or before c. The row's last entry is above every draw, so only the first
// States - 1 are compared. On a GPU, for up to 6 states, the rows are read into registers once
// per step.
// Requires table.states == States and an occupancy of `channels` channels with no negative
// entry (which it does not check).
template <std::int32_t States, typename Draws>
OCC_HOST_DEVICE void move_channels(const Table& table, std::int32_t channels,
                                   std::int32_t (&occupancy)[States], Draws& draws) {
  if constexpr (States == 1) {
    for (std::int32_t c = 0; c < channels; ++c) (void)detail::draw_compared(draws);
    return;
  } else {
    using Mover = std::conditional_t<detail::rows_in_registers<States>,
                                     detail::ChannelMover<States, Draws>,
                                     detail::ChannelMoverFromMemory<States, Draws>>;
    const Mover mover{table};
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
      const std::int32_t to = mover.destination(from, draws);
      for (std::int32_t s = 0; s < States; ++s) moved[s] += to == s ? 1 : 0;
    }
    for (std::int32_t s = 0; s < States; ++s) occupancy[s] = moved[s];
  }
}

}  // namespace occtools::gating::per_channel
