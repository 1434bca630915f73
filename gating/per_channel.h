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
// A Draws that also has draw_word() (a Saru record: the 64-bit word whose fraction draw_double
// rounds) is compared in integers, against the table's last words, with the same decisions and
// so the same results; one with draw_double() alone against the table's bounds.
//
// The sized code, PerChannelTable<N> made from a StepMatrix<N>, holds and loops over exactly N
// states, its loop over the states unrolled so that the occupancy stays in registers. The
// run-time Table (room for 16 states, its count in `states`) stays for a state count known only
// at run time: its calls pick the sized code once, by the count, and give the same draws and
// results.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"
#include "gpurng/saru.h"

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace occtools::gating {

// How a channel picks its state one step later from one draw u: a channel in state i tests
// the destinations in the order of destinations[i] (the most probable first, ties by state, so
// that a short step mostly ends at the first test) and takes the first k with u below
// bounds[i][k], the sum of the probabilities of destinations[i][0] to destinations[i][k]. From
// the last destination with a positive probability on, the bound is 2, above every draw, so
// that a draw of 1.0 and the rounding of the sums go to a state that the channel can reach.
// make_table writes every entry.
//
// last_words[i][k] is saru::last_word_below(bounds[i][k]), the largest 64-bit word whose draw is
// below the bound, so that a draw from a Saru record is compared in integers: for its word F,
//   draw_double() < bounds[i][k]   exactly when   F <= last_words[i][k].
// Why: the draw is F / 2^64 rounded to nearest, ties to even, a non-decreasing function of F, so
// the words whose draw is below a bound are the ones up to some word; last_word_below finds that
// word exactly (the proof is at it, in <gpurng/saru.h>). It requires a bound above 0: every bound
// is a sum that ends at a positive probability (make_table refuses a row without one) or the
// sentinel 2, whose last word 2^64 - 1 is every word, as 2 is above every draw.
template <std::int32_t N>
struct PerChannelTable {
  double bounds[N][N];
  std::uint64_t last_words[N][N];
  std::int32_t destinations[N][N];
};

}  // namespace occtools::gating

namespace occtools::gating::per_channel {

// The run-time table: as PerChannelTable, its first `states` rows and columns, with the same
// bounds and last words.
struct Table {
  std::int32_t states = 0;
  double bounds[rates::max_states][rates::max_states] = {};
  std::uint64_t last_words[rates::max_states][rates::max_states] = {};
  std::int32_t destinations[rates::max_states][rates::max_states] = {};
};

// Whether Draws gives the words of its draws (a Saru record does), which the steppers then
// compare with a table's last words instead of converting each draw to a double.
template <typename Draws>
concept DrawsWords = requires(Draws& draws) {
  { draws.draw_word() } -> std::same_as<std::uint64_t>;
};

// Whether Draws also gives its words in blocks, draw_words<K>(words) (a Saru record does): the
// words of K calls of draw_word, made without waiting on each other.
template <typename Draws>
concept DrawsWordBlocks = DrawsWords<Draws> && requires(Draws& draws, std::uint64_t (&words)[4]) {
  draws.template draw_words<4>(words);
};

namespace detail {

// One draw as the steppers compare it: the word where Draws gives words, else the double.
template <typename Draws>
OCC_HOST_DEVICE auto draw_compared(Draws& draws) {
  if constexpr (DrawsWords<Draws>)
    return draws.draw_word();
  else
    return draws.draw_double();
}

// Whether a draw is below a table entry: word F against the last word L below the bound, or
// the double u against the bound itself; the two decide alike (see PerChannelTable).
OCC_HOST_DEVICE inline bool below(std::uint64_t word, std::uint64_t last_word) {
  return word <= last_word;
}
OCC_HOST_DEVICE inline bool below(double u, double bound) { return u < bound; }

// The row of entries that Draws' draws are compared with: last words or bounds.
template <typename Draws, typename TableType>
OCC_HOST_DEVICE const auto* compared_row(const TableType& table, std::int32_t i) {
  if constexpr (DrawsWords<Draws>)
    return table.last_words[i];
  else
    return table.bounds[i];
}

// The last words of `count` bounds, each above 0.
OCC_HOST_DEVICE inline void last_words_of(const double* bounds, std::int32_t count,
                                          std::uint64_t* last_words) {
  for (std::int32_t k = 0; k < count; ++k) last_words[k] = saru::last_word_below(bounds[k]);
}

// Writes to order[0..count - 1] the indices j < N for which is_candidate(j) holds, ordered by
// row[j], largest first, ties by index, and returns count. Each candidate's place is its rank,
// the candidates above it: N^2 comparisons with trip counts fixed at compile time.
template <std::int32_t N, typename IsCandidate>
OCC_HOST_DEVICE std::int32_t order_descending(const double* row, IsCandidate is_candidate,
                                              std::int32_t* order) {
  std::int32_t count = 0;
  for (std::int32_t j = 0; j < N; ++j) {
    if (!is_candidate(j)) continue;
    std::int32_t rank = 0;
    for (std::int32_t k = 0; k < N; ++k)
      if (k != j && is_candidate(k) && (row[k] > row[j] || (row[k] == row[j] && k < j))) ++rank;
    order[rank] = j;
    ++count;
  }
  return count;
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

// A row of two entries, with one comparison: the more probable destination first (state 0 on
// a tie), its probability the one bound (2 where the other cannot be reached), then the
// sentinel 2. The same entries as the general rows' ordering and sums below.
OCC_HOST_DEVICE inline void fill_two_state_row(const double* row, double* bounds,
                                               std::int32_t* destinations) {
  const std::int32_t first = row[1] > row[0] ? 1 : 0;
  destinations[0] = first;
  destinations[1] = 1 - first;
  bounds[0] = row[1 - first] > 0.0 ? row[first] : 2.0;
  bounds[1] = 2.0;
}

// One row of the table, bounds[0..N - 1] and destinations[0..N - 1], from P's row.
template <std::int32_t N>
OCC_HOST_DEVICE void fill_row(const double* row, double* bounds, std::int32_t* destinations) {
  if constexpr (N == 2) {
    fill_two_state_row(row, bounds, destinations);
  } else {
    const std::int32_t count =
        order_descending<N>(row, [](std::int32_t) { return true; }, destinations);
    cumulative_bounds(row, destinations, count, bounds);
  }
}

// The first N rows of the table (a PerChannelTable<N> or a run-time Table) from those of a
// checked step matrix (a StepMatrix<N> or a run-time Matrix).
template <std::int32_t N, typename Matrix, typename TableType>
OCC_HOST_DEVICE void fill_table(const Matrix& matrix, TableType& table) {
  for (std::int32_t i = 0; i < N; ++i) {
    fill_row<N>(matrix.p[i], table.bounds[i], table.destinations[i]);
    last_words_of(table.bounds[i], N, table.last_words[i]);
  }
}

// The destination, in a table row of `entries` (bounds or last words) and `destinations`, that
// a draw takes: that of the first k at which the draw is below entries[k]. The row's last entry
// is above every draw, so the walk always stops.
template <typename Entry, typename Value>
OCC_HOST_DEVICE std::int32_t pick(const Entry* entries, const std::int32_t* destinations,
                                  Value draw) {
  std::int32_t k = 0;
  while (!below(draw, entries[k])) ++k;
  return destinations[k];
}

// Whether the draws of a loop come from a local copy of the record, which the compiler keeps
// in registers (stores to the moved counts could otherwise alias it): for a small record such
// as Saru's 8 bytes, not for a generator of kilobytes.
template <typename Draws>
inline constexpr bool draws_from_a_copy =
    sizeof(Draws) <= 32 && std::is_trivially_copyable_v<Draws>;

// The words of a block of draws_below, for a Draws with blocks of words.
inline constexpr std::int32_t word_block = 4;

// How many of `count` draws are below `entry` (a last word, or a bound for a Draws with
// doubles alone), with no branch: a Draws with blocks of words draws them word_block at a
// time. It draws from a copy of its own where draws_from_a_copy, in place of move_row's, in the
// function that runs the loop whether or not the compiler inlines it.
template <typename Entry, typename Draws>
OCC_HOST_DEVICE std::int32_t draws_below(Entry entry, std::int32_t count, Draws& draws) {
  const auto count_below = [entry, count](Draws& from) {
    std::int32_t taken = 0;
    std::int32_t rest = count;
    if constexpr (DrawsWordBlocks<Draws>) {
      for (; rest >= word_block; rest -= word_block) {
        std::uint64_t words[word_block];
        from.template draw_words<word_block>(words);
        for (std::int32_t k = 0; k < word_block; ++k) taken += below(words[k], entry) ? 1 : 0;
      }
    }
    for (; rest > 0; --rest) taken += below(draw_compared(from), entry) ? 1 : 0;
    return taken;
  };
  if constexpr (draws_from_a_copy<Draws>) {
    Draws local = draws;
    const std::int32_t taken = count_below(local);
    draws = local;
    return taken;
  } else {
    return count_below(draws);
  }
}

// Moves the `count` channels of a state whose table row is `entries` (the bounds, or the last
// words for a Draws with words) and `destinations` by one draw each, adding them to
// moved[0..N - 1]. The channels that take the row's most probable destination (most of them, in
// a short step) are counted apart, so that the common case is one comparison and no store; with
// two states, with no branch at all.
template <std::int32_t N, typename Entry, typename Draws>
OCC_HOST_DEVICE void move_channels(const Entry* entries, const std::int32_t* destinations,
                                   std::int32_t count, std::int32_t* moved, Draws& draws) {
  std::int32_t most_probable = 0;
  if constexpr (N == 2) {
    most_probable = draws_below(entries[0], count, draws);
    gating::detail::add_to_state<N>(moved, destinations[1], count - most_probable);
  } else {
    for (std::int32_t c = 0; c < count; ++c) {
      const auto draw = draw_compared(draws);
      if (below(draw, entries[0]))
        ++most_probable;
      else
        gating::detail::add_to_state<N>(moved, pick(entries, destinations, draw), 1);
    }
  }
  gating::detail::add_to_state<N>(moved, destinations[0], most_probable);
}

// move_channels, from a local copy of the record where draws_from_a_copy (two states' draws_below
// holds its own).
template <std::int32_t N, typename Entry, typename Draws>
OCC_HOST_DEVICE void move_row(const Entry* entries, const std::int32_t* destinations,
                              std::int32_t count, std::int32_t* moved, Draws& draws) {
  if constexpr (draws_from_a_copy<Draws> && N != 2) {
    Draws local = draws;
    move_channels<N>(entries, destinations, count, moved, local);
    draws = local;
  } else {
    move_channels<N>(entries, destinations, count, moved, draws);
  }
}

// Moves the `count` channels of state `from` by one draw each, adding them to moved[0..N - 1].
template <std::int32_t N, typename TableType, typename Draws>
OCC_HOST_DEVICE void move_state(const TableType& table, std::int32_t from, std::int32_t count,
                                std::int32_t* moved, Draws& draws) {
  move_row<N>(compared_row<Draws>(table, from), table.destinations[from], count, moved, draws);
}

// Moves every channel of the checked occupancy x[0..N - 1], state by state.
template <std::int32_t N, typename TableType, typename Draws>
OCC_HOST_DEVICE void move_all(const TableType& table, std::int32_t* x, Draws& draws) {
  std::int32_t moved[N] = {};
  gating::detail::for_each_state<N>(
      [&](auto from) { move_state<N>(table, from, x[from], moved, draws); });
  for (std::int32_t s = 0; s < N; ++s) x[s] = moved[s];
}

template <std::int32_t N, typename TableType, typename Draws>
OCC_HOST_DEVICE Status advance(const TableType& table, std::int32_t channels, std::int32_t* x,
                               Draws& draws) {
  if (const Status status = rates::check_occupancy<N>(x, channels); status != Status::ok)
    return status;
  move_all<N>(table, x, draws);
  return Status::ok;
}

}  // namespace detail

// The table of step matrix P; ok, or what step_matrix::check refuses in P (the table is then
// left as it was).
template <std::int32_t N>
OCC_HOST_DEVICE Status make_table(const StepMatrix<N>& matrix, PerChannelTable<N>& table) {
  if (const Status status = step_matrix::check(matrix); status != Status::ok) return status;
  detail::fill_table<N>(matrix, table);
  return Status::ok;
}

// The run-time form: as above, for P's first matrix.states rows and columns, and
// table.states = matrix.states.
OCC_HOST_DEVICE inline rates::Status make_table(const step_matrix::Matrix& matrix, Table& table) {
  if (const Status status = step_matrix::check(matrix); status != Status::ok) return status;
  with_state_count(matrix.states, [&]<std::int32_t N>() { detail::fill_table<N>(matrix, table); });
  table.states = matrix.states;
  return Status::ok;
}

// One step of the cell's occupancy x[0..N - 1], summing to `channels`: the channels of each
// state, state by state, draw one double each and move. Returns ok; or bad_occupancy (x and
// the draws untouched) for a vector with a negative entry or that does not add up to
// `channels`. Requires a table from make_table.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE Status step(const PerChannelTable<N>& table, std::int32_t channels,
                            std::int32_t* x, Draws& draws) {
  return detail::advance<N>(table, channels, x, draws);
}

// The run-time form, x[0..table.states - 1]: as above, or bad_state_count for a table that
// make_table did not make.
template <typename Draws>
OCC_HOST_DEVICE rates::Status step(const Table& table, std::int32_t channels, std::int32_t* x,
                                   Draws& draws) {
  if (table.states < 1 || table.states > rates::max_states) return Status::bad_state_count;
  return with_state_count(table.states, [&]<std::int32_t N>() {
    return detail::advance<N>(table, channels, x, draws);
  });
}

// The run-time table stepped by code that knows its state count, N == table.states, at compile
// time (a kernel templated on it): as the sized step, with no dispatch.
template <std::int32_t N, typename Draws>
OCC_HOST_DEVICE rates::Status step(const Table& table, std::int32_t channels, std::int32_t* x,
                                   Draws& draws) {
  return detail::advance<N>(table, channels, x, draws);
}

}  // namespace occtools::gating::per_channel
