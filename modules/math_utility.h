// Factorials, the count and enumeration of occupancy vectors, the Kronecker product and a test
// of doubles.
//
// An occupancy vector of m channels over n states holds one count per state, each zero or more,
// summing to m; there are C(m + n - 1, m) of them. The enumeration writes every vector into an
// Integer matrix in descending lexicographic order: one vector per row (count_ball2bin) or one
// vector per column (count_ball2bin_t).
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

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

// State of count_ball2bin and combinator_mem_recursive (row layout).
extern EnumerationState row_layout_state;
// State of count_ball2bin_t and new_combinator_mem_recursive (column layout).
extern EnumerationState column_layout_state;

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

}  // namespace math_utility
