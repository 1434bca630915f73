// Factorials, the count, enumeration and ranking of occupancy vectors, the Kronecker product and
// a test of doubles.
//
// An occupancy vector of m channels over n states holds one count per state, each zero or more,
// summing to m; there are C(m + n - 1, m) of them. The enumeration writes every vector into an
// Integer matrix in descending lexicographic order: one vector per row (count_ball2bin) or one
// vector per column (count_ball2bin_t). The ranking gives the row of a vector in that order,
// and the vector of a row, without the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "gpu/gpu_qualifiers.h"
#include "modules/matrix.h"
#include "modules/precisioninfo.h"

namespace math_utility {

using precisioninfo::real_dp;

// n! as a double, each product rounded; 1.0 for every n <= 0, +infinity from 171 on.
real_dp fact(std::int32_t n);

// The exact integer value of (m + n - 1)! / ((n - 1)! * m!) rounded down, with k! = 1 for every
// k <= 0: C(m + n - 1, m), the number of occupancy vectors, for m >= 0 and n >= 1; for m < 0,
// 1 when n <= 2 and 0 otherwise; for m >= 0 and n <= 0, 1 when m <= 1 and 0 otherwise.
// A count of 2^31 or more has no 32-bit value and gives -1, which no count can be.
std::int32_t combination(std::int32_t m, std::int32_t n);

// The value of `combination` in 64 bits, for the checks of counts of 2^31 or more; a count
// beyond the 64-bit range gives `count_beyond_range`.
inline constexpr std::int64_t count_beyond_range = std::numeric_limits<std::int64_t>::max();
std::int64_t combination_wide(std::int32_t m, std::int32_t n);

// The largest number of vectors, and of table elements, that an enumeration writes.
inline constexpr std::int64_t table_limit = std::numeric_limits<std::int32_t>::max();

// The state of one enumeration procedure and its inner procedure, kept for the whole run.
struct EnumerationState {
  std::int32_t bins = 0;   // the number of states of the current enumeration
  std::int32_t count = 0;  // the 1-based index of the vector being written
  std::int32_t test = 0;   // status of the table's allocation, 0 on success
};

// State of count_ball2bin and combinator_mem_recursive (row layout), one per thread, so that
// threads enumerate tables at the same time.
extern thread_local constinit EnumerationState row_layout_state;
// State of count_ball2bin_t and new_combinator_mem_recursive (column layout), one per thread.
extern thread_local constinit EnumerationState column_layout_state;

// The storage of a table that an enumeration is about to write, described as it is written:
// `strands` strands of `strand_bytes` bytes each, from `storage` on, all written front to back
// at once (one strand per state in the row layout, a single one in the column layout).
struct TableStrands {
  void* storage = nullptr;
  std::int64_t strand_bytes = 0;
  std::int32_t strands = 1;
};

// Work that a caller runs beside the writing of a new table, such as having the platform
// provide the table's memory ahead of the writes. It begins when the hook returns it, just
// before the first element is written, and must end in its destructor, which runs as soon as
// the table is complete. It must leave the table's contents alone.
class TableWriteHelper {
 public:
  virtual ~TableWriteHelper() = default;
};

using TableWriteHook = std::unique_ptr<TableWriteHelper> (*)(const TableStrands& table) noexcept;

// Sets the hook that count_ball2bin and count_ball2bin_t call for each table that they create
// and fill (not for a table of m < 0 channels, which is only cleared, nor for storage that
// count_ball2bin_t reuses), and returns the hook set before. With no hook, the default, or a
// null helper, the enumeration runs on the calling thread alone and starts nothing.
TableWriteHook set_table_write_hook(TableWriteHook hook);

// Creates `matrix` (releasing what it held) as the table of every occupancy vector of m
// channels over n states, one vector per row: rows = the number of vectors, cols = n.
// The run is stopped with a message on standard error and exit status 1, before anything is
// allocated, when the table cannot be enumerated: n <= 0 with m >= 0, or 2^31 or more vectors
// or elements. Storage that cannot be obtained writes "cannot allocate memory" on standard
// output and stops the run with exit status 1.
void count_ball2bin(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix, std::int32_t& rows,
                    std::int32_t& cols);

// The same table with one vector per column: rows = n, cols = the number of vectors. A matrix
// that already holds storage is reused as it is (no creation, no clearing, rows and cols not
// assigned); it must have at least n rows and one column per vector, or the run is stopped.
void count_ball2bin_t(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix,
                      std::int32_t& rows, std::int32_t& cols);

// The inner procedures of the two enumerations: place m more channels over the last n states,
// from vector `count` on, in the layout's state, and move `count` past the vectors written.
// They call nothing in turn and use the same small, fixed amount of stack however many states
// there are. A call whose vectors would not fit the matrix (or with n outside 1..bins while
// m >= 0) stops the run with a message on standard error and exit status 1 instead of writing.
void combinator_mem_recursive(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix);
void new_combinator_mem_recursive(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix);

// The Kronecker product of a (m1 x m2) and b (n1 x n2) into z (m1*n1 x m2*n2), all read and
// written by the extents given: z((p-1)*n1 + r, (q-1)*n2 + s) = a(p, q) * b(r, s).
// Requires n1 >= 1 and n2 >= 1; with m1 <= 0 or m2 <= 0 nothing is written.
void kron(const occ::DoubleMatrix& a, const occ::DoubleMatrix& b, occ::DoubleMatrix& z,
          std::int32_t m1, std::int32_t m2, std::int32_t n1, std::int32_t n2);

// True exactly for the NaNs (quiet or signalling, of either sign); false for every other
// double, the infinities included. The test reads the bits and raises no floating-point flag.
bool isnan(real_dp a);

// ---- Ranking of occupancy vectors ----
//
// The row of a vector v of m channels over n states in the table of count_ball2bin (1-based,
// descending lexicographic order) counts the vectors before it: for each state s < n, those
// that agree with v before s and hold more channels than v in s. These leave fewer than
// R_s = v(s+1) + ... + v(n) channels to the n - s states after s, and the vectors of fewer
// than R channels over n - s states are as many as those of exactly R - 1 channels over
// n - s + 1 states (the extra state takes what the others leave). So
//   row(v) = 1 + sum over s = 1 .. n - 1 of V(R_s - 1, n - s + 1),
// where V(j, d) = C(j + d - 1, d - 1) is the number of vectors of j channels over d states
// and V(-1, d) = 0. The vector of a row reverses this state by state. Every count is an exact
// 64-bit integer, taken from a table of V(j, d) built once for (m, n).

// The counts V(j, d) of a ranking, j = 0 to `channels` and d = 2 to `states`, and the ranking
// calls that read them. A view is a plain value that refers to counts it does not own: a
// kernel takes it by value, pointing at a copy of OccupancyRanking::counts() in device memory.
// Its calls check nothing: a vector must have `states` entries, none negative, adding up to
// `channels`, and a row must lie within 1 to rows(). They are host-and-device functions
// (OCC_HOST_DEVICE): kernels compiled by nvcc call them with no extra flag.
struct OccupancyRankingView {
  const std::int64_t* counts = nullptr;  // V(j, d) at (d - 2) * (channels + 1) + j
  std::int32_t channels = 0;
  std::int32_t states = 0;

  // V(j, d) for -1 <= j <= channels and 1 <= d <= states.
  OCC_HOST_DEVICE constexpr std::int64_t vectors(std::int32_t j, std::int32_t d) const {
    if (j < 0) return 0;
    if (d == 1) return 1;
    return counts[std::int64_t{d - 2} * (channels + 1) + j];
  }

  // The number of vectors, V(channels, states).
  OCC_HOST_DEVICE constexpr std::int64_t rows() const { return vectors(channels, states); }

  // The 1-based row of `vector` (1 to rows()), in O(states).
  OCC_HOST_DEVICE constexpr std::int64_t row_of(const std::int32_t* vector) const {
    std::int64_t row = 1;
    std::int32_t after = 0;  // the channels in the states after state s
    for (std::int32_t s = states - 1; s >= 1; --s) {
      after += vector[s];
      row += vectors(after - 1, states - s + 1);
    }
    return row;
  }

  // The vector of the 1-based `row`, written to `vector`'s `states` entries. Each state but
  // the last takes one bisection over the channels still to place: O(states x log(channels)).
  OCC_HOST_DEVICE constexpr void vector_of(std::int64_t row, std::int32_t* vector) const {
    std::int64_t before = row - 1;  // rows before `row` among those sharing its entries so far
    std::int32_t left = channels;   // the channels of state s and the states after it
    for (std::int32_t s = 1; s < states; ++s) {
      const std::int32_t open = states - s + 1;
      const std::int32_t after = channels_after(before, left, open);
      before -= vectors(after - 1, open);
      vector[s - 1] = left - after;
      left = after;
    }
    vector[states - 1] = left;
  }

 private:
  // The channels left after the first of `open` states for the vector that `before` rows of
  // the `left`-channel vectors over them precede: the least R in 0 to `left` whose V(R, open)
  // exceeds `before`, since the vectors that leave fewer than R are the V(R - 1, open) first.
  OCC_HOST_DEVICE constexpr std::int32_t channels_after(std::int64_t before, std::int32_t left,
                                                        std::int32_t open) const {
    std::int32_t low = 0;
    std::int32_t high = left;
    while (low < high) {
      const std::int32_t middle = low + (high - low) / 2;
      if (vectors(middle, open) > before)
        high = middle;
      else
        low = middle + 1;
    }
    return low;
  }
};

// The ranking of the vectors of `channels` channels over `states` states, with every input
// checked: it builds and holds the (channels + 1) x (states - 1) counts once, in O(channels x
// states), and each call then costs what its view's costs. It moves but does not copy.
class OccupancyRanking {
 public:
  // Builds the counts. `status` is error_codes::success, err_occupancy_counts_invalid
  // (channels < 0, states < 1, or 2^63 or more vectors) or err_occupancy_allocate_mem (the
  // counts cannot be stored). A refused ranking has no rows and answers every call with the
  // status of its refusal.
  OccupancyRanking(std::int32_t channels, std::int32_t states, std::int32_t& status);

  std::int32_t channels() const { return channels_; }
  std::int32_t states() const { return states_; }
  std::int64_t rows() const { return rows_; }

  // The 1-based row of `vector` into `row`. Refused, in this order and leaving `row` as it was:
  // err_occupancy_vector_length when `vector` has not one entry per state,
  // err_occupancy_entry_negative when an entry is below 0, err_occupancy_sum_mismatch when
  // the entries do not add up to the channels. Otherwise error_codes::success.
  std::int32_t row_of(std::span<const std::int32_t> vector, std::int64_t& row) const;

  // The vector of the 1-based `row` into `vector`. Refused, in this order and leaving `vector`
  // as it was: err_occupancy_vector_length when `vector` has not one entry per state,
  // err_occupancy_row_out_of_range when `row` is outside 1 to rows(). Otherwise
  // error_codes::success.
  std::int32_t vector_of(std::int64_t row, std::span<std::int32_t> vector) const;

  // The unchecked calls over this ranking's own counts, valid while it lives.
  OccupancyRankingView view() const { return {counts_.data(), channels_, states_}; }

  // The counts as a view reads them, for a copy in device memory.
  std::span<const std::int64_t> counts() const {
    return {counts_.data(), static_cast<std::size_t>(counts_.size())};
  }

 private:
  occ::Matrix<std::int64_t> counts_;  // V(j, d) at element (j + 1, d - 1)
  std::int32_t status_;
  std::int32_t channels_ = 0;
  std::int32_t states_ = 0;
  std::int64_t rows_ = 0;
};

}  // namespace math_utility
