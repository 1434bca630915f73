// Factorials, occupancy vectors (count, enumeration and ranking), the Kronecker product, the NaN
// test.
#include "modules/math_utility.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "modules/error_codes.h"
#include "modules/matrix_utility.h"
#include "textio/records.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace math_utility {

constinit thread_local EnumerationState row_layout_state;
constinit thread_local EnumerationState column_layout_state;

namespace {

TableWriteHook table_write_hook = nullptr;

}  // namespace

TableWriteHook set_table_write_hook(TableWriteHook hook) {
  const TableWriteHook before = table_write_hook;
  table_write_hook = hook;
  return before;
}

real_dp fact(std::int32_t n) {
  real_dp result = 1.0;
  // Once the product is +infinity it stays so, and raises no further flag.
  for (std::int32_t i = 1; i <= n && !std::isinf(result); ++i) result = i * result;
  return result;
}

std::int64_t combination_wide(std::int32_t m, std::int32_t n) {
  if (m < 0) return n <= 2 ? 1 : 0;
  if (n <= 0) return m <= 1 ? 1 : 0;
  // C(total, k) by the multiplicative rule: after step i the value is C(total - k + i, i), an
  // integer, and it never falls from one step to the next, so the first value beyond the
  // 64-bit range settles the answer.
  const std::int64_t total = std::int64_t{m} + n - 1;
  const std::int64_t k = std::min<std::int64_t>(m, n - 1);
  unsigned __int128 value = 1;
  for (std::int64_t i = 1; i <= k; ++i) {
    value = value * static_cast<unsigned __int128>(total - k + i) / static_cast<unsigned>(i);
    if (value > static_cast<unsigned __int128>(count_beyond_range)) return count_beyond_range;
  }
  return static_cast<std::int64_t>(value);
}

std::int32_t combination(std::int32_t m, std::int32_t n) {
  const std::int64_t count = combination_wide(m, n);
  return count <= table_limit ? static_cast<std::int32_t>(count) : -1;
}

namespace {

enum class Layout { vector_per_row, vector_per_column };

// The enumeration's walk over the storage of a table. Entry s of vector r is element (r, s)
// of the matrix in the row layout and element (s, r) in the column layout.
template <Layout layout>
class VectorWriter {
 public:
  VectorWriter(occ::IntegerMatrix& matrix, std::int32_t bins, std::int32_t count)
      : data_(matrix.data()), extent_(matrix.rows()), bins_(bins), count_(count) {}

  std::int32_t count() const { return count_; }

  // Places m more channels over the last n states (bins - n + 1 to bins), every way of
  // spreading them in descending lexicographic order, from vector `count` on. The first vector
  // holds all m in the first of those states; the entries before them are the current
  // vector's, and each later vector takes them over from the one before it.
  void place(std::int32_t m, std::int32_t n) {
    if (m < 0) return;
    if (n == 1) {
      *entry(count_, bins_) = m;
      ++count_;
      return;
    }
    if (n == 2) {
      place_in_last_two(m);
      return;
    }
    const std::int32_t first = bins_ - n + 1;
    finish_with_all_in(first, m);
    place_after_first_vector(first);
  }

 private:
  static constexpr bool by_row = layout == Layout::vector_per_row;

  std::int64_t state_step() const { return by_row ? extent_ : 1; }
  std::int64_t vector_step() const { return by_row ? 1 : extent_; }

  std::int32_t* entry(std::int64_t vector, std::int32_t state) const {
    return data_ + (vector - 1) * vector_step() + (state - 1) * state_step();
  }

  // The vectors that follow the first of those placed from state `first` on, in order. The
  // walk keeps no stack of its own, so its depth does not grow with the number of states: the
  // count that each state holds is read back from the vector just finished. `level` is the
  // last state before the final two whose count is still to go down, and `beyond` the
  // channels that the finished vector holds after it. Lowering the count at `level` by one
  // leaves one more channel for the states after it, which the next vector puts all into the
  // state after `level` (or spreads over the final two at once); a state whose count is 0 has
  // had its last vector, and the walk moves back to the state before it.
  void place_after_first_vector(std::int32_t first) {
    const std::int32_t before_final_two = bins_ - 2;
    std::int32_t level = first;
    std::int32_t beyond = 0;
    for (;;) {
      const std::int32_t held = *entry(count_ - 1, level);
      if (held == 0) {
        if (level == first) return;
        --level;
        continue;
      }
      copy_prefix(level - 1);
      *entry(count_, level) = held - 1;
      ++beyond;
      if (level == before_final_two) {
        place_in_last_two(beyond);
      } else {
        ++level;
        finish_with_all_in(level, beyond);
        beyond = 0;
      }
    }
  }

  // The current vector holds `channels` in state `state` and none after it; the cursor moves
  // on.
  void finish_with_all_in(std::int32_t state, std::int32_t channels) {
    *entry(count_, state) = channels;
    fill_zero(state + 1);
    ++count_;
  }

  // The final two states at once: vectors count to count + m hold k = m, m - 1, ..., 0
  // channels in the next-to-last state and the rest in the last, and share the entries before
  // those with the first of them, which holds them already.
  void place_in_last_two(std::int32_t m) {
    share_prefix(bins_ - 2, m);
    std::int32_t* next_to_last = entry(count_, bins_ - 1);
    std::int32_t* last = entry(count_, bins_);
    for (std::int32_t k = m; k >= 0; --k) {
      *next_to_last = k;
      *last = m - k;
      next_to_last += vector_step();
      last += vector_step();
    }
    count_ += m + 1;
  }

  // Entries 1 to `length` of the `vectors` vectors after the current one are taken from it:
  // state by state in the row layout and vector by vector in the column layout, so that the
  // writes run through storage in order.
  void share_prefix(std::int32_t length, std::int32_t vectors) const {
    std::int32_t* source = entry(count_, 1);
    if (by_row) {
      for (std::int32_t s = 0; s < length; ++s, source += state_step())
        std::fill_n(source + 1, vectors, *source);
    } else {
      for (std::int32_t v = 1; v <= vectors; ++v)
        std::copy_n(source, length, source + v * vector_step());
    }
  }

  // Entries `from` to bins of the current vector become 0 (none when from > bins). Counted in
  // 64 bits, as bins may be the largest 32-bit value.
  void fill_zero(std::int32_t from) const {
    std::int32_t* target = entry(count_, from);
    for (std::int64_t left = std::int64_t{bins_} - from + 1; left > 0;
         --left, target += state_step())
      *target = 0;
  }

  // Entries 1 to `length` of the current vector are taken from the vector before it.
  void copy_prefix(std::int32_t length) const {
    std::int32_t* target = entry(count_, 1);
    const std::int64_t back = vector_step();
    for (std::int32_t s = 1; s <= length; ++s, target += state_step()) *target = *(target - back);
  }

  std::int32_t* data_;
  std::int64_t extent_;
  std::int32_t bins_;
  std::int32_t count_;
};

template <Layout layout>
EnumerationState& state_of() {
  return layout == Layout::vector_per_row ? row_layout_state : column_layout_state;
}

std::string count_text(std::int64_t count) {
  return count == count_beyond_range ? "2^63 or more" : std::to_string(count);
}

[[noreturn]] void refuse(std::string_view procedure, const std::string& reason) {
  textio::stop_run(std::string(procedure) + ": refused: " + reason, 1);
}

// Stops the run when m channels over n states cannot be enumerated into a table: n <= 0
// states have no vector to finish, and a table holds fewer than 2^31 vectors and elements.
// With m < 0 there is no vector to write, so there is nothing to refuse.
void refuse_unenumerable(std::string_view procedure, std::int32_t m, std::int32_t n) {
  if (m < 0) return;
  const std::string channels = std::to_string(m) + " channels";
  if (n <= 0)
    refuse(procedure, std::to_string(n) + " states for " + channels +
                          "; the number of states must be 1 or more");
  const std::int64_t vectors = combination_wide(m, n);
  if (vectors > table_limit)
    refuse(procedure, channels + " in " + std::to_string(n) + " states give " +
                          count_text(vectors) + " occupancy vectors; a table holds at most " +
                          std::to_string(table_limit) + " vectors");
  const std::int64_t elements = vectors * n;
  if (elements > table_limit)
    refuse(procedure, std::to_string(vectors) + " occupancy vectors of " + std::to_string(n) +
                          " states make " + std::to_string(elements) +
                          " table elements; a table holds at most " + std::to_string(table_limit) +
                          " elements");
}

// Stops the run unless the vectors of m channels over the last n states, written from vector
// `count` on, fit the matrix: n within 1..bins, bins states, and every vector inside it.
template <Layout layout>
void refuse_unless_fits(std::string_view procedure, const EnumerationState& state, std::int32_t m,
                        std::int32_t n, const occ::IntegerMatrix& matrix) {
  if (m < 0) return;
  const bool by_row = layout == Layout::vector_per_row;
  const std::int64_t vectors_held = by_row ? matrix.rows() : matrix.cols();
  const std::int64_t states_held = by_row ? matrix.cols() : matrix.rows();
  const std::int64_t vectors = combination_wide(m, n);
  const bool fits = n >= 1 && n <= state.bins && state.bins <= states_held && state.count >= 1 &&
                    vectors <= vectors_held - (state.count - 1);
  if (!fits)
    refuse(procedure, count_text(vectors) + " occupancy vectors of " + std::to_string(n) +
                          " open states out of " + std::to_string(state.bins) + ", from vector " +
                          std::to_string(state.count) + " on, do not fit a table of " +
                          std::to_string(states_held) + " states and " +
                          std::to_string(vectors_held) + " vectors");
}

template <Layout layout>
void recurse(std::string_view procedure, std::int32_t m, std::int32_t n,
             occ::IntegerMatrix& matrix) {
  EnumerationState& state = state_of<layout>();
  refuse_unless_fits<layout>(procedure, state, m, n, matrix);
  VectorWriter<layout> writer(matrix, state.bins, state.count);
  writer.place(m, n);
  state.count = writer.count();
}

// Creates the table's storage, asking for a status; without it the run cannot go on.
void create_table(occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols,
                  std::int32_t& test) {
  matrix.allocate(rows, cols, test);
  if (test != 0) {
    textio::write_list(textio::stdout_unit, {"cannot allocate memory"});
    textio::stop_run(1);
  }
}

// The table as the enumeration writes it: vector by vector, so along every column at once in
// the row layout and straight through in the column layout.
template <Layout layout>
TableStrands strands_of(occ::IntegerMatrix& matrix) {
  const std::int64_t column_bytes = matrix.rows() * std::int64_t{sizeof(std::int32_t)};
  if (layout == Layout::vector_per_row) return {matrix.data(), column_bytes, matrix.cols()};
  return {matrix.data(), column_bytes * matrix.cols(), 1};
}

template <Layout layout>
void enumerate(std::string_view procedure, std::int32_t m, std::int32_t n,
               occ::IntegerMatrix& matrix, std::int32_t& rows, std::int32_t& cols) {
  const bool by_row = layout == Layout::vector_per_row;
  EnumerationState& state = state_of<layout>();
  state.bins = n;
  refuse_unenumerable(procedure, m, n);
  std::unique_ptr<TableWriteHelper> helper;
  if (by_row || !matrix.allocated()) {
    const std::int32_t vectors = combination(m, n);
    rows = by_row ? vectors : n;
    cols = by_row ? n : vectors;
    create_table(matrix, rows, cols, state.test);
    // With m >= 0 the enumeration writes every element of every vector, beside the caller's
    // helper if it has one; with m < 0 it writes no vector and the table is all zeros.
    if (m < 0)
      matrix_utility::mat_reset(matrix, rows, cols);
    else if (table_write_hook != nullptr)
      helper = table_write_hook(strands_of<layout>(matrix));
  }
  state.count = 1;
  if (by_row)
    combinator_mem_recursive(m, n, matrix);
  else
    new_combinator_mem_recursive(m, n, matrix);
}

}  // namespace

void combinator_mem_recursive(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix) {
  recurse<Layout::vector_per_row>("combinator_mem_recursive", m, n, matrix);
}

void new_combinator_mem_recursive(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix) {
  recurse<Layout::vector_per_column>("new_combinator_mem_recursive", m, n, matrix);
}

void count_ball2bin(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix, std::int32_t& rows,
                    std::int32_t& cols) {
  enumerate<Layout::vector_per_row>("count_ball2bin", m, n, matrix, rows, cols);
}

void count_ball2bin_t(std::int32_t m, std::int32_t n, occ::IntegerMatrix& matrix,
                      std::int32_t& rows, std::int32_t& cols) {
  enumerate<Layout::vector_per_column>("count_ball2bin_t", m, n, matrix, rows, cols);
}

void kron(const occ::DoubleMatrix& a, const occ::DoubleMatrix& b, occ::DoubleMatrix& z,
          std::int32_t m1, std::int32_t m2, std::int32_t n1, std::int32_t n2) {
  const std::int64_t z_rows = std::int64_t{m1} * n1;
  const std::int64_t z_cols = std::int64_t{m2} * n2;
  const real_dp* a_data = a.data();
  const real_dp* b_data = b.data();
  real_dp* z_data = z.data();
  // Block by block: the block whose first element is (i, j) is b scaled by one element of a.
  for (std::int64_t j = 1; j <= z_cols; j += n2) {
    for (std::int64_t i = 1; i <= z_rows; i += n1) {
      const real_dp scale = a_data[(j - 1) / n2 * m1 + (i - 1) / n1];
      for (std::int64_t s = 0; s < n2; ++s) {
        real_dp* z_column = z_data + (j - 1 + s) * z_rows + (i - 1);
        const real_dp* b_column = b_data + s * n1;
        for (std::int64_t r = 0; r < n1; ++r) z_column[r] = scale * b_column[r];
      }
    }
  }
}

bool isnan(real_dp a) {
  constexpr std::uint64_t exponent_bits = 0x7ff0000000000000u;
  constexpr std::uint64_t fraction_bits = 0x000fffffffffffffu;
  const auto bits = std::bit_cast<std::uint64_t>(a);
  return (bits & exponent_bits) == exponent_bits && (bits & fraction_bits) != 0;
}

// ---- Ranking of occupancy vectors ----

namespace {

// Fills V(j, d) for j = 0 to channels, d = 2 to states, into element (j + 1, d - 1): V(j, 2) is
// j + 1, and a vector over d states holds 0 channels in its first state or at least one, so
// V(j, d) = V(j, d - 1) + V(j - 1, d). Every count is at most V(channels, states), which the
// caller has found below 2^63, so no sum overflows.
void fill_vector_counts(occ::Matrix<std::int64_t>& counts, std::int32_t channels,
                        std::int32_t states) {
  for (std::int32_t d = 2; d <= states; ++d) {
    for (std::int32_t j = 0; j <= channels; ++j) {
      const std::int64_t fewer_states = d == 2 ? 1 : counts(j + 1, d - 2);
      const std::int64_t first_taken = j == 0 ? 0 : counts(j, d - 1);
      counts(j + 1, d - 1) = fewer_states + first_taken;
    }
  }
}

}  // namespace

OccupancyRanking::OccupancyRanking(std::int32_t channels, std::int32_t states,
                                   std::int32_t& status) {
  status_ = error_codes::err_occupancy_counts_invalid;
  if (channels >= 0 && states >= 1 && combination_wide(channels, states) != count_beyond_range) {
    // One state needs no counts; more need a row of counts for each channel count from 0 to
    // `channels`, which a matrix's 32-bit extents must hold.
    std::int32_t allocation = 0;
    if (states > 1 && channels == std::numeric_limits<std::int32_t>::max())
      allocation = 1;
    else if (states > 1)
      counts_.allocate(channels + 1, states - 1, allocation);
    status_ = allocation == 0 ? error_codes::success : error_codes::err_occupancy_allocate_mem;
  }
  status = status_;
  if (status_ != error_codes::success) return;
  fill_vector_counts(counts_, channels, states);
  channels_ = channels;
  states_ = states;
  rows_ = view().rows();
}

std::int32_t OccupancyRanking::row_of(std::span<const std::int32_t> vector,
                                      std::int64_t& row) const {
  if (status_ != error_codes::success) return status_;
  if (vector.size() != static_cast<std::size_t>(states_))
    return error_codes::err_occupancy_vector_length;
  if (std::any_of(vector.begin(), vector.end(), [](std::int32_t entry) { return entry < 0; }))
    return error_codes::err_occupancy_entry_negative;
  std::int64_t sum = 0;
  for (const std::int32_t entry : vector) sum += entry;
  if (sum != channels_) return error_codes::err_occupancy_sum_mismatch;
  row = view().row_of(vector.data());
  return error_codes::success;
}

std::int32_t OccupancyRanking::vector_of(std::int64_t row, std::span<std::int32_t> vector) const {
  if (status_ != error_codes::success) return status_;
  if (vector.size() != static_cast<std::size_t>(states_))
    return error_codes::err_occupancy_vector_length;
  if (row < 1 || row > rows_) return error_codes::err_occupancy_row_out_of_range;
  view().vector_of(row, vector.data());
  return error_codes::success;
}

}  // namespace math_utility
