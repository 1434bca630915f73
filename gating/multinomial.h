// The multinomial stepper: one step of a cell's occupancy vector, given the step matrix
// P = exp(Q dt) (<gating/step_matrix.h>), whose cost follows the number of states squared and
// not the number of channels. Kernel-side, drawing from a Saru record (or anything with
// draw_double() giving doubles in [0, 1]), the same bits on every backend
// (<gating/ieee_math.h>). The draws that a table row places (few channels, few leavers) are
// compared as words where Draws gives them, as <gating/per_channel.h> does, with the same
// decisions; the binomials take doubles.
//
// The x_i channels of state i go to their destinations by the multinomial of x_i trials and
// P's row i, drawn exactly, state by state:
//  - in a cell of m <= few_channels channels, every state by one draw per channel, as the
//    per-channel stepper does;
//  - in a cell of more, every state by the count that leaves, L ~ binomial(x_i, 1 - P[i][i])
//    (<gating/binomial.h>), with 1 - P[i][i] summed from the row's other entries, and then the
//    L leavers over the other states: one draw each where the row has more than one
//    destination and m (1 - P[i][i]) <= few_leavers (the leavers that all m channels would
//    make on average, a bound on the state's own), else by conditional binomials, the most
//    probable destination first, each of the leavers still unplaced and the destination's
//    share of what is left of the row; the last destination takes the rest, and the walk stops
//    when none are left.
// Every branch draws from the exact distribution, so the vector one step later has exactly the
// distribution of the continuous-time chain. What depends on P alone (the binomials' trials and
// the per-channel bounds) is in the Table, made once per P: on the host for a clamp, or in the
// kernel for rates that change per cell and per step.
//
// Warp-uniform choices. Lanes of a warp that step cells of the same scheme, channel count m and
// P (as the cells of one launch at a clamp do) take the same branch at:
//  - the checks (they read m and the table, and the vector only to check that it adds up), the
//    choice of the per-channel way for the whole cell (m alone), and every loop over the N
//    states (a trip count of N);
//  - for each state, the binomial of leaving (every lane draws it, whatever its x_i) and the
//    choice between one draw per leaver and the conditional binomials (m and the row alone).
// They differ, lane by lane, in:
//  - the trip counts of the one-draw loops: x_i per state in the per-channel way, L per state
//    for leavers placed one by one (at most x_i), and the end of the conditional binomials'
//    walk, which stops when a lane has no leaver left;
//  - within each binomial, its own choice by its trials k and s = min(p, 1 - p): nothing for
//    k = 0, the inversion for k s < 10 (a walk of about k s + 1 steps) and BTRD above (its
//    rejections); k is the lane's x_i or its leavers, so this choice stays the lane's (BTRD
//    holds for k s >= 10 only, and the inversion's walk grows with k s);
//  - the cap, which no record's draws reach.
//
// A binomial that reaches its loop's cap (a chance below 2^-64 per draw) ends the step: x and
// the draws are then as they were before it, and the step returns cap_reached. The step keeps a
// copy of the Draws to restore, so Draws must be copyable (a Saru record is).
//
// The sized code, MultinomialTable<N> made from a StepMatrix<N>, holds and loops over exactly N
// states. The run-time Table (room for 16 states; about 17 KB) stays for a state count known
// only at run time: its calls pick the sized code once, by the count, with the same draws and
// results. A kernel that steps many cells with one P reads the table through a pointer to
// device memory, not as a kernel parameter.
#pragma once

#include "gating/binomial.h"
#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating {

// What a state's channels need beyond the per-channel way: the trial of leaving; and the
// leavers' destinations (j != i with P[i][j] > 0, the most probable first; destination_count
// of them) with their per-leaver bounds and conditional trials.
//
// Leavers placed one by one (where the channel count and the row call for it) take one draw
// each, as the per-channel way places channels: leaver_bounds are the running sums of the
// destinations' shares of leaving, 2 from the last one on, and leaver_last_words[k] =
// saru::last_word_below(leaver_bounds[k]) compares a Saru record's word F in integers:
// draw_double() < leaver_bounds[k] exactly when F <= leaver_last_words[k]. The proof is
// PerChannelTable's (<gating/per_channel.h>): the draw is a non-decreasing function of F and
// last_word_below is exact (<gpurng/saru.h>); every bound is above 0, since the first share is the
// largest of positive probabilities, and the sentinel 2 gives every word. Only the first
// destination_count entries are written.
template <std::int32_t N>
struct MultinomialRow {
  binomial::Trial leave;
  std::int32_t destination_count;
  std::int32_t destinations[N];
  double leaver_bounds[N];
  std::uint64_t leaver_last_words[N];
  binomial::Trial conditional[N];
};

template <std::int32_t N>
struct MultinomialTable {
  PerChannelTable<N> channels;  // the per-channel way, for few channels
  MultinomialRow<N> rows[N];
};

}  // namespace occtools::gating

namespace occtools::gating::multinomial {

// Cells of at most few_channels channels move by one draw per channel: below this count the
// draws cost less than the binomials' setup and exponentials. A state's leavers are placed by
// one draw each where all of the cell's channels would make at most few_leavers of them on
// average (see the top of this header). A state holds only a part of the channels, so it mostly
// makes fewer leavers than the draws that cost as much as the conditional binomials' two or
// three exponentials; where it holds them all, its draws are at most few_leavers on average.
inline constexpr std::int32_t few_channels = 12;
inline constexpr std::int32_t few_leavers = 32;

// The run-time row and table: as MultinomialRow and MultinomialTable, with room for 16 states
// and their count in channels.states.
struct Row {
  binomial::Trial leave;
  std::int32_t destination_count = 0;
  std::int32_t destinations[rates::max_states] = {};
  double leaver_bounds[rates::max_states] = {};
  std::uint64_t leaver_last_words[rates::max_states] = {};
  binomial::Trial conditional[rates::max_states];
};

struct Table {
  per_channel::Table channels;  // the per-channel way, for few channels
  Row rows[rates::max_states];
};

namespace detail {

// The leavers' part of row i of a checked P of N states (a StepMatrix<N> or a run-time
// Matrix): the order of the other states, their bounds and the conditional trials.
template <std::int32_t N, typename Matrix, typename RowType>
OCC_HOST_DEVICE void make_leaver_part(const Matrix& matrix, std::int32_t i, RowType& row) {
  using ieee_math::add;
  using ieee_math::div;
  const double* p = matrix.p[i];
  const std::int32_t count = per_channel::detail::order_descending<N>(
      p, [&](std::int32_t j) { return j != i && p[j] > 0.0; }, row.destinations);
  row.destination_count = count;
  double leaving = 0.0;
  for (std::int32_t k = 0; k < count; ++k) leaving = add(leaving, p[row.destinations[k]]);
  row.leave = binomial::trial(leaving < 1.0 ? leaving : 1.0);
  if (count == 0) return;
  // Each leaver's destination, by the destinations' shares of `leaving`.
  double shares[N];
  std::int32_t positions[N];
  for (std::int32_t k = 0; k < count; ++k) {
    shares[k] = div(p[row.destinations[k]], leaving);
    positions[k] = k;
  }
  per_channel::detail::cumulative_bounds(shares, positions, count, row.leaver_bounds);
  per_channel::detail::last_words_of(row.leaver_bounds, count, row.leaver_last_words);
  // Destination k's share of the row's rest from k on, summed from the smallest up.
  double rest = 0.0;
  for (std::int32_t k = count - 1; k >= 0; --k) {
    rest = add(rest, p[row.destinations[k]]);
    const double share = div(p[row.destinations[k]], rest);
    row.conditional[k] = binomial::trial(share < 1.0 ? share : 1.0);
  }
}

template <std::int32_t N, typename Matrix, typename TableType>
OCC_HOST_DEVICE void fill_table(const Matrix& matrix, TableType& table) {
  per_channel::detail::fill_table<N>(matrix, table.channels);
  for (std::int32_t i = 0; i < N; ++i) make_leaver_part<N>(matrix, i, table.rows[i]);
}

// The leavers' entries that Draws' draws are compared with: last words or bounds.
template <typename Draws, typename RowType>
OCC_HOST_DEVICE const auto* leaver_entries(const RowType& row) {
  if constexpr (per_channel::DrawsWords<Draws>)
    return row.leaver_last_words;
  else
    return row.leaver_bounds;
}

// Whether the leavers of a state whose table row is `row`, in a cell of `channels` channels, are
// placed by one draw each: when the row has more than one destination and the leavers that
// all of the cell's channels would make on average, channels x (1 - P[i][i]), are at most
// few_leavers. It reads the channel count and the row only, not the state's count, so that the
// lanes of a warp that step cells of one channel count and P choose alike.
template <typename RowType>
OCC_HOST_DEVICE bool leavers_one_by_one(const RowType& row, std::int32_t channels) {
  return row.destination_count > 1 &&
         ieee_math::mul(static_cast<double>(channels), row.leave.p) <= few_leavers;
}

// Places `leavers` channels of a state over the row's destinations, adding them to
// moved[0..N - 1]: one draw each, or by the conditional binomials, as leavers_one_by_one
// decides; false when a binomial reached its cap (moved is then partly updated).
template <std::int32_t N, typename RowType, typename Draws>
OCC_HOST_DEVICE bool place_leavers(const RowType& row, std::int32_t channels, std::int32_t leavers,
                                   std::int32_t* moved, Draws& draws) {
  if (leavers_one_by_one(row, channels)) {
    const auto* entries = leaver_entries<Draws>(row);
    for (std::int32_t c = 0; c < leavers; ++c)
      gating::detail::add_to_state<N>(
          moved,
          per_channel::detail::pick(entries, row.destinations,
                                    per_channel::detail::draw_compared(draws)),
          1);
    return true;
  }
  for (std::int32_t k = 0; k < row.destination_count && leavers > 0; ++k) {
    const std::int32_t placed = k + 1 == row.destination_count
                                    ? leavers
                                    : binomial::draw(leavers, row.conditional[k], draws);
    if (placed < 0) return false;
    gating::detail::add_to_state<N>(moved, row.destinations[k], placed);
    leavers -= placed;
  }
  return true;
}

// Moves the `count` channels of state i, in a cell of more than few_channels channels, by the
// binomial of leaving and the leavers' placing, adding them to moved[0..N - 1]; false when a
// binomial reached its cap (moved is then partly updated).
template <std::int32_t N, typename RowType, typename Draws>
OCC_HOST_DEVICE bool move_state(const RowType& row, std::int32_t channels, std::int32_t i,
                                std::int32_t count, std::int32_t* moved, Draws& draws) {
  const std::int32_t leavers = binomial::draw(count, row.leave, draws);
  if (leavers < 0) return false;
  gating::detail::add_to_state<N>(moved, i, count - leavers);
  return place_leavers<N>(row, channels, leavers, moved, draws);
}

// The step of a checked occupancy x[0..N - 1] of more than few_channels channels; x untouched
// and false when a binomial reached its cap. The loop over the states is not unrolled (its body
// holds the binomials): x and the moved counts are read and added to through select chains.
template <std::int32_t N, typename TableType, typename Draws>
OCC_HOST_DEVICE bool move_all(const TableType& table, std::int32_t channels, std::int32_t* x,
                              Draws& draws) {
  std::int32_t moved[N] = {};
  for (std::int32_t i = 0; i < N; ++i)
    if (!move_state<N>(table.rows[i], channels, i, gating::detail::state_value<N>(x, i), moved,
                       draws))
      return false;
  for (std::int32_t s = 0; s < N; ++s) x[s] = moved[s];
  return true;
}

// As per_channel::detail::move_all for few channels and move_all for more, with each state's
// part of the table made from P's row as its channels move (the per-channel row, or the
// leavers' part): the same draws and results, with one row held at a time.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE bool move_all_by_rows(const StepMatrix<N>& matrix, std::int32_t channels,
                                      std::int32_t* x, Draws& draws) {
  std::int32_t moved[N] = {};
  for (std::int32_t i = 0; i < N; ++i) {
    const std::int32_t count = gating::detail::state_value<N>(x, i);
    if (channels <= few_channels) {
      double bounds[N];
      std::int32_t destinations[N];
      per_channel::detail::fill_row<N>(matrix.p[i], bounds, destinations);
      if constexpr (per_channel::DrawsWords<Draws>) {
        std::uint64_t last_words[N];
        per_channel::detail::last_words_of(bounds, N, last_words);
        per_channel::detail::move_row<N>(last_words, destinations, count, moved, draws);
      } else {
        per_channel::detail::move_row<N>(bounds, destinations, count, moved, draws);
      }
      continue;
    }
    MultinomialRow<N> row;
    make_leaver_part<N>(matrix, i, row);
    if (!move_state<N>(row, channels, i, count, moved, draws)) return false;
  }
  for (std::int32_t s = 0; s < N; ++s) x[s] = moved[s];
  return true;
}

template <std::int32_t N, typename TableType, typename Draws>
OCC_HOST_DEVICE Status advance(const TableType& table, std::int32_t channels, std::int32_t* x,
                               Draws& draws) {
  if (const Status status = rates::check_occupancy<N>(x, channels); status != Status::ok)
    return status;
  if (channels <= few_channels) {
    per_channel::detail::move_all<N>(table.channels, x, draws);
    return Status::ok;
  }
  const Draws before = draws;
  if (move_all<N>(table, channels, x, draws)) return Status::ok;
  draws = before;
  return Status::cap_reached;
}

}  // namespace detail

// The table of step matrix P; ok, or what step_matrix::check refuses in P (the table is then
// left as it was).
template <std::int32_t N>
OCC_HOST_DEVICE Status make_table(const StepMatrix<N>& matrix, MultinomialTable<N>& table) {
  if (const Status status = step_matrix::check(matrix); status != Status::ok) return status;
  detail::fill_table<N>(matrix, table);
  return Status::ok;
}

// The run-time form: as above, for P's first matrix.states rows and columns, and
// table.channels.states = matrix.states.
OCC_HOST_DEVICE inline rates::Status make_table(const step_matrix::Matrix& matrix, Table& table) {
  if (const Status status = step_matrix::check(matrix); status != Status::ok) return status;
  with_state_count(matrix.states, [&]<std::int32_t N>() { detail::fill_table<N>(matrix, table); });
  table.channels.states = matrix.states;
  return Status::ok;
}

// One step of the cell's occupancy x[0..N - 1], summing to `channels`. Returns ok; or
// bad_occupancy (x and the draws untouched) for a vector with a negative entry or that does not
// add up to `channels`; or cap_reached (x and the draws as they were before the call). Requires
// a table from make_table.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE Status step(const MultinomialTable<N>& table, std::int32_t channels,
                            std::int32_t* x, Draws& draws) {
  return detail::advance<N>(table, channels, x, draws);
}

// The run-time form, x[0..table.channels.states - 1]: as above, or bad_state_count for a table
// that make_table did not make.
template <typename Draws>
OCC_HOST_DEVICE rates::Status step(const Table& table, std::int32_t channels, std::int32_t* x,
                                   Draws& draws) {
  const std::int32_t states = table.channels.states;
  if (states < 1 || states > rates::max_states) return Status::bad_state_count;
  return with_state_count(
      states, [&]<std::int32_t N>() { return detail::advance<N>(table, channels, x, draws); });
}

// The run-time table stepped by code that knows its state count, N == table.channels.states,
// at compile time (a kernel templated on it): as the sized step, with no dispatch.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE rates::Status step(const Table& table, std::int32_t channels, std::int32_t* x,
                                   Draws& draws) {
  return detail::advance<N>(table, channels, x, draws);
}

// One step as make_table and step give it, from P itself: each state's part of the table is
// made as its channels move, so that a kernel that makes P for every cell and step holds P and
// one row, not the whole table (which is most of the frame). Returns ok; or what
// step_matrix::check refuses in P, or bad_occupancy (x and the draws untouched); or
// cap_reached (x and the draws as they were before the call).
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE Status step(const StepMatrix<N>& matrix, std::int32_t channels, std::int32_t* x,
                            Draws& draws) {
  if (const Status status = step_matrix::check(matrix); status != Status::ok) return status;
  if (const Status status = rates::check_occupancy<N>(x, channels); status != Status::ok)
    return status;
  const Draws before = draws;
  if (detail::move_all_by_rows<N>(matrix, channels, x, draws)) return Status::ok;
  draws = before;
  return Status::cap_reached;
}

}  // namespace occtools::gating::multinomial
