// Matrix writers, matrix reset and grid index mapping.
#include "modules/matrix_utility.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <source_location>

#include "modules/error_codes.h"
#include "textio/fixed_text.h"
#include "textio/formatted_write.h"
#include "textio/records.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace matrix_utility {

namespace {

constexpr std::int32_t first_file_unit = 20;

[[noreturn]] void subscript_failure(
    std::int32_t subscript, std::int32_t upper, std::int32_t dimension,
    const std::source_location& where = std::source_location::current()) {
  textio::subscript_out_of_range(subscript, 1, upper, dimension, "matrix", where);
}

// Elements (1..rows, 1..cols) become 0, column by column; none when rows <= 0 or cols <= 0.
// The columns are counted down, so that cols may be the largest 32-bit value.
void clear_block(occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0) return;
  std::int32_t* column = matrix.data();
  for (std::int32_t left = cols; left > 0; --left, column += matrix.rows())
    std::fill_n(column, rows, 0);
}

enum class Traversal { line_per_row, line_per_column };

// A subscript outside a matrix's extent in one dimension.
struct OutsideSubscript {
  std::int32_t subscript;
  std::int32_t upper;
  std::int32_t dimension;
};

// The first subscript that a walk over elements (1..rows, 1..cols) meets outside the
// matrix's own extents, line by line as `traversal` says: nothing when the walk stays inside,
// and nothing when rows <= 0 or cols <= 0, since such a walk touches no element.
template <typename Element>
std::optional<OutsideSubscript> first_subscript_outside(const occ::Matrix<Element>& matrix,
                                                        std::int32_t rows, std::int32_t cols,
                                                        Traversal traversal) {
  if (rows <= 0 || cols <= 0) return std::nullopt;
  // The first element, (1, 1), is outside a matrix with an empty dimension.
  if (matrix.rows() < 1) return OutsideSubscript{1, matrix.rows(), 1};
  if (matrix.cols() < 1) return OutsideSubscript{1, matrix.cols(), 2};
  const bool too_many_rows = rows > matrix.rows();
  const bool too_many_cols = cols > matrix.cols();
  if (!too_many_rows && !too_many_cols) return std::nullopt;
  // The extent that the first line crosses is met first. An extent that a count goes beyond
  // is below the largest 32-bit value, so the subscript just past it is a 32-bit value too.
  const bool rows_met = traversal == Traversal::line_per_column ? too_many_rows : !too_many_cols;
  if (rows_met) return OutsideSubscript{matrix.rows() + 1, matrix.rows(), 1};
  return OutsideSubscript{matrix.cols() + 1, matrix.cols(), 2};
}

// Ends the run with the subscript report when a walk over (1..rows, 1..cols) would leave the
// matrix, before any of it is written.
template <typename Element>
void check_walk(const occ::Matrix<Element>& matrix, std::int32_t rows, std::int32_t cols,
                Traversal traversal,
                const std::source_location& where = std::source_location::current()) {
  if (const auto outside = first_subscript_outside(matrix, rows, cols, traversal)) [[unlikely]]
    subscript_failure(outside->subscript, outside->upper, outside->dimension, where);
}

// One line per row or per column of a rows x cols column-major table: every element of the
// line through `format` as a non-advancing write (one row of such writes), then an empty
// list-directed record, which ends the line with one blank.
template <typename Element>
void write_lines(std::int32_t unit, const Element* data, std::int32_t rows, std::int32_t cols,
                 const textio::Format& format, Traversal traversal) {
  const bool by_row = traversal == Traversal::line_per_row;
  const std::int32_t lines = by_row ? rows : cols;
  const std::int32_t fields = by_row ? cols : rows;
  const std::ptrdiff_t line_step = by_row ? 1 : rows;
  const std::ptrdiff_t field_step = by_row ? rows : 1;
  textio::write_formatted_lines(unit, format, data, field_step, fields, line_step, lines);
}

// The lines of a writer to standard output, once the walk is known to stay in the matrix.
template <typename Element>
void write_to_standard_output(const occ::Matrix<Element>& matrix, std::int32_t rows,
                              std::int32_t cols, const textio::Format& format,
                              Traversal traversal) {
  check_walk(matrix, rows, cols, traversal);
  write_lines(textio::stdout_unit, matrix.data(), rows, cols, format, traversal);
}

const textio::Format& integer_field() {
  static const textio::Format& format = textio::parsed_format("(I5)");
  return format;
}

const textio::Format& real_field() {
  static const textio::Format& format = textio::parsed_format("(f15.7,',')");
  return format;
}

}  // namespace

void mat_reset(occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  const auto outside = first_subscript_outside(matrix, rows, cols, Traversal::line_per_row);
  if (!outside) {
    clear_block(matrix, rows, cols);
    return;
  }
  // Element by element, row by row, the elements before the first subscript out of range are
  // cleared first: the first row's when a column is missing, every row of the matrix when a
  // row is (none when a dimension is empty). Then it is reported.
  if (outside->upper >= 1) {
    const bool row_missing = outside->dimension == 1;
    clear_block(matrix, row_missing ? matrix.rows() : 1, row_missing ? cols : matrix.cols());
  }
  subscript_failure(outside->subscript, outside->upper, outside->dimension);
}

std::int32_t map3d2linear(std::int32_t maxx, std::int32_t maxy, std::int32_t i, std::int32_t j,
                          std::int32_t k) {
  const auto x = static_cast<std::uint32_t>(i);
  const auto y = static_cast<std::uint32_t>(j);
  const auto z = static_cast<std::uint32_t>(k);
  const auto width = static_cast<std::uint32_t>(maxx);
  const auto depth = static_cast<std::uint32_t>(maxy);
  return static_cast<std::int32_t>(x + (y - 1) * width + (z - 1) * width * depth);
}

void maplinearto3d(std::int32_t offset, std::int32_t maxx, std::int32_t maxy, std::int32_t& ix,
                   std::int32_t& iy, std::int32_t& iz) {
  const std::int64_t layer = std::int64_t{maxx} * maxy;
  iz = static_cast<std::int32_t>(offset / layer + 1);
  const std::int64_t within_layer = offset % layer;
  iy = static_cast<std::int32_t>(within_layer / maxx + 1);
  ix = static_cast<std::int32_t>(within_layer % maxx + 1);
}

void print_mat(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols,
               std::string_view filename) {
  check_walk(matrix, rows, cols, Traversal::line_per_row);
  const std::int32_t fileid = error_codes::first_free_unit(first_file_unit);
  textio::open_unit(fileid, textio::trim_trailing_blanks(filename));
  write_lines(fileid, matrix.data(), rows, cols, integer_field(), Traversal::line_per_row);
  textio::close_unit(fileid);
}

void print_mat(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_to_standard_output(matrix, rows, cols, integer_field(), Traversal::line_per_row);
}

void print_mat_t(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_to_standard_output(matrix, rows, cols, integer_field(), Traversal::line_per_column);
}

void print_matdbl(const occ::DoubleMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_to_standard_output(matrix, rows, cols, real_field(), Traversal::line_per_row);
}

void print_matdbl_t(const occ::DoubleMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_to_standard_output(matrix, rows, cols, real_field(), Traversal::line_per_column);
}

}  // namespace matrix_utility
