// The per-channel stepper: one step of a cell's occupancy vector with one draw per channel,
// given the step matrix P = exp(Q dt) (<gating/step_matrix.h>). Kernel-side, the same bits on
// every backend (<gating/ieee_math.h>).
//
// A channel in state i takes destination j for a draw u in [0, 1] by a table made from P's
// row i. Channels are independent, so the new vector has exactly the distribution of the
// continuous-time chain one step later. The cost is one draw and, mostly, one comparison per
// channel: fine for a few tens of channels; the multinomial and Gillespie steppers
// (<gating/multinomial.h>, <gating/gillespie.h>) cost far less for many.
//
// Its draw count is fixed (one per channel), so besides a Saru record it also serves the array
// way of drawing: Draws is anything with a draw_double() member giving doubles in [0, 1].
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::per_channel {

// How a channel picks its state one step later from one draw u: a channel in state i tests
// the destinations in the order of destinations[i] (the most probable first, ties by state, so
// that a short step mostly ends at the first test) and takes the first k with u below
// bounds[i][k], the sum of the probabilities of destinations[i][0] to destinations[i][k]. From
// the last destination with a positive probability on, the bound is 2, above every draw, so
// that a draw of 1.0 and the rounding of the sums go to a state that the channel can reach.
struct Table {
  std::int32_t states = 0;
  double bounds[rates::max_states][rates::max_states] = {};
  std::int32_t destinations[rates::max_states][rates::max_states] = {};
};

// The order of row's `count` entries picked by their indices in `order`, largest first, ties
// by index: an insertion sort, which kernels can run.
OCC_HOST_DEVICE inline void sort_descending(const double* row, std::int32_t* order,
                                            std::int32_t count) {
  for (std::int32_t a = 1; a < count; ++a) {
    const std::int32_t moving = order[a];
    std::int32_t b = a;
    for (; b > 0 && row[order[b - 1]] < row[moving]; --b) order[b] = order[b - 1];
    order[b] = moving;
  }
}

// The cumulative bounds of `count` probabilities row[order[0]], row[order[1]], ...: their
// running sums, and 2 from the last positive one on.
OCC_HOST_DEVICE inline void cumulative_bounds(const double* row, const std::int32_t* order,
                                              std::int32_t count, double* bounds) {
  std::int32_t last_positive = 0;
  for (std::int32_t k = 0; k < count; ++k)
    if (row[order[k]] > 0.0) last_positive = k;
  double sum = 0.0;
  for (std::int32_t k = 0; k < count; ++k) {
    sum = ieee_math::add(sum, row[order[k]]);
    bounds[k] = k < last_positive ? sum : 2.0;
  }
}

// The table of step matrix P; ok, or what step_matrix::check refuses in P (the table is then
// left as it was).
OCC_HOST_DEVICE inline rates::Status make_table(const step_matrix::Matrix& matrix, Table& table) {
  if (const rates::Status status = step_matrix::check(matrix); status != rates::Status::ok)
    return status;
  table.states = matrix.states;
  for (std::int32_t i = 0; i < matrix.states; ++i) {
    std::int32_t* order = table.destinations[i];
    for (std::int32_t j = 0; j < matrix.states; ++j) order[j] = j;
    sort_descending(matrix.p[i], order, matrix.states);
    cumulative_bounds(matrix.p[i], order, matrix.states, table.bounds[i]);
  }
  return rates::Status::ok;
}

// The position, in a table row of `bounds` and `destinations`, that a draw u takes: the first
// k with u < bounds[k]. The row's last bound is 2, so the walk always stops.
OCC_HOST_DEVICE inline std::int32_t pick(const double* bounds, const std::int32_t* destinations,
                                         double u) {
  std::int32_t k = 0;
  while (u >= bounds[k]) ++k;
  return destinations[k];
}

// Moves the `count` channels of state `from` by one draw each, adding them to `moved`.
// The channels that take the row's most probable destination (most of them, in a short step)
// are counted apart, so that the common case is one comparison and no store.
template <typename Draws>
OCC_HOST_DEVICE void move_state(const Table& table, std::int32_t from, std::int32_t count,
                                std::int32_t* moved, Draws& draws) {
  const double* bounds = table.bounds[from];
  const std::int32_t* destinations = table.destinations[from];
  std::int32_t most_probable = 0;
  for (std::int32_t c = 0; c < count; ++c) {
    const double u = draws.draw_double();
    if (u < bounds[0])
      ++most_probable;
    else
      ++moved[pick(bounds, destinations, u)];
  }
  moved[destinations[0]] += most_probable;
}

// One step of the cell's occupancy x[0..table.states - 1], summing to `channels`: the channels
// of each state, state by state, draw one double each and move. Returns ok; or bad_occupancy
// (x and the draws untouched) for a vector with a negative entry or that does not add up to
// `channels`. Requires a table from make_table.
template <typename Draws>
OCC_HOST_DEVICE rates::Status step(const Table& table, std::int32_t channels, std::int32_t* x,
                                   Draws& draws) {
  if (const rates::Status status = rates::check_occupancy(x, table.states, channels);
      status != rates::Status::ok)
    return status;
  std::int32_t moved[rates::max_states] = {};
  for (std::int32_t from = 0; from < table.states; ++from)
    move_state(table, from, x[from], moved, draws);
  for (std::int32_t s = 0; s < table.states; ++s) x[s] = moved[s];
  return rates::Status::ok;
}

}  // namespace occtools::gating::per_channel
