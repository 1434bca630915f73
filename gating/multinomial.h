// The multinomial stepper: one step of a cell's occupancy vector, given the step matrix
// P = exp(Q dt) (<gating/step_matrix.h>), whose cost follows the number of states squared and
// not the number of channels. Kernel-side, drawing from a Saru record (or anything with
// draw_double() giving doubles in [0, 1]), the same bits on every backend
// (<gating/ieee_math.h>).
//
// The x_i channels of state i go to their destinations by the multinomial of x_i trials and
// P's row i, drawn exactly, state by state:
//  - x_i <= few_channels: one draw per channel, as the per-channel stepper does;
//  - otherwise the count that leaves, L ~ binomial(x_i, 1 - P[i][i]) (<gating/binomial.h>),
//    with 1 - P[i][i] summed from the row's other entries, and then the L leavers over the
//    other states: one draw each for L <= few_leavers, else by conditional binomials, the
//    most probable destination first, each of the leavers still unplaced and the destination's
//    share of what is left of the row; the last destination takes the rest, and the walk stops
//    when none are left.
// Every branch draws from the exact distribution, so the vector one step later has exactly the
// distribution of the continuous-time chain. What depends on P alone (the binomials' trials and
// the per-channel bounds) is in the Table, made once per P: on the host for a clamp, or in the
// kernel for rates that change per cell and per step.
//
// A Table is about 17 KB (room for 16 states): a kernel that steps many cells with one P reads it
// through a pointer to device memory, not as a kernel parameter.
#pragma once

#include "gating/binomial.h"
#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::multinomial {

// At most this many channels of a state move by one draw each, and at most few_leavers
// channels leaving a state are placed by one draw each: below these counts the draws cost less
// than the binomials' setup and exponentials.
inline constexpr std::int32_t few_channels = 12;
inline constexpr std::int32_t few_leavers = 8;

// What a state's channels need: the whole row for the per-channel way; the trial of leaving;
// and the leavers' destinations (j != i with P[i][j] > 0, the most probable first) with their
// per-leaver bounds and conditional trials.
struct Row {
  binomial::Trial leave;
  std::int32_t destination_count = 0;
  std::int32_t destinations[rates::max_states] = {};
  double leaver_bounds[rates::max_states] = {};
  binomial::Trial conditional[rates::max_states];
};

struct Table {
  per_channel::Table channels;  // the per-channel way, for few channels
  Row rows[rates::max_states];
};

// The leavers' part of row i of P: the order of the other states, their bounds and the
// conditional trials.
OCC_HOST_DEVICE inline void make_leaver_part(const step_matrix::Matrix& matrix, std::int32_t i,
                                             Row& row) {
  using ieee_math::add;
  using ieee_math::div;
  using ieee_math::sub;
  const double* p = matrix.p[i];
  std::int32_t count = 0;
  for (std::int32_t j = 0; j < matrix.states; ++j)
    if (j != i && p[j] > 0.0) row.destinations[count++] = j;
  row.destination_count = count;
  per_channel::sort_descending(p, row.destinations, count);
  double leaving = 0.0;
  for (std::int32_t k = 0; k < count; ++k) leaving = add(leaving, p[row.destinations[k]]);
  row.leave = binomial::trial(leaving < 1.0 ? leaving : 1.0);
  if (count == 0) return;
  // Each leaver's destination, by the destinations' shares of `leaving`.
  double shares[rates::max_states];
  std::int32_t positions[rates::max_states];
  for (std::int32_t k = 0; k < count; ++k) {
    shares[k] = div(p[row.destinations[k]], leaving);
    positions[k] = k;
  }
  per_channel::cumulative_bounds(shares, positions, count, row.leaver_bounds);
  // Destination k's share of the row's rest from k on, summed from the smallest up.
  double rest = 0.0;
  for (std::int32_t k = count - 1; k >= 0; --k) {
    rest = add(rest, p[row.destinations[k]]);
    const double share = div(p[row.destinations[k]], rest);
    row.conditional[k] = binomial::trial(share < 1.0 ? share : 1.0);
  }
}

// The table of step matrix P; ok, or what step_matrix::check refuses in P (the table is then
// left as it was).
OCC_HOST_DEVICE inline rates::Status make_table(const step_matrix::Matrix& matrix, Table& table) {
  if (const rates::Status status = per_channel::make_table(matrix, table.channels);
      status != rates::Status::ok)
    return status;
  for (std::int32_t i = 0; i < matrix.states; ++i) make_leaver_part(matrix, i, table.rows[i]);
  return rates::Status::ok;
}

// Places `leavers` channels of a state over the row's destinations, adding them to `moved`.
template <typename Draws>
OCC_HOST_DEVICE void place_leavers(const Row& row, std::int32_t leavers, std::int32_t* moved,
                                   Draws& draws) {
  if (leavers <= few_leavers) {
    for (std::int32_t c = 0; c < leavers; ++c)
      ++moved[per_channel::pick(row.leaver_bounds, row.destinations, draws.draw_double())];
    return;
  }
  for (std::int32_t k = 0; k < row.destination_count && leavers > 0; ++k) {
    const std::int32_t placed = k + 1 == row.destination_count
                                    ? leavers
                                    : binomial::draw(leavers, row.conditional[k], draws);
    moved[row.destinations[k]] += placed;
    leavers -= placed;
  }
}

// One step of the cell's occupancy x[0..states - 1], summing to `channels`, states being
// table.channels.states. Returns ok; or bad_occupancy (x and the draws untouched) for a vector
// with a negative entry or that does not add up to `channels`. Requires a table from
// make_table.
template <typename Draws>
OCC_HOST_DEVICE rates::Status step(const Table& table, std::int32_t channels, std::int32_t* x,
                                   Draws& draws) {
  const std::int32_t states = table.channels.states;
  if (const rates::Status status = rates::check_occupancy(x, states, channels);
      status != rates::Status::ok)
    return status;
  if (channels <= few_channels) return per_channel::step(table.channels, channels, x, draws);
  std::int32_t moved[rates::max_states] = {};
  for (std::int32_t i = 0; i < states; ++i) {
    if (x[i] <= few_channels) {
      per_channel::move_state(table.channels, i, x[i], moved, draws);
      continue;
    }
    const std::int32_t leavers = binomial::draw(x[i], table.rows[i].leave, draws);
    moved[i] += x[i] - leavers;
    place_leavers(table.rows[i], leavers, moved, draws);
  }
  for (std::int32_t s = 0; s < states; ++s) x[s] = moved[s];
  return rates::Status::ok;
}

}  // namespace occtools::gating::multinomial
