// Matrix writers, matrix reset and grid index mapping.
#include "modules/matrix_utility.h"

#include <algorithm>
#include <cstddef>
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

// Elements (1..rows, 1..cols) become 0, column by column.
void clear_block(occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  std::int32_t* column = matrix.data();
  for (std::int32_t j = 1; j <= cols; ++j, column += matrix.rows()) std::fill_n(column, rows, 0);
}

enum class Traversal { line_per_row, line_per_column };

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
  for (std::int32_t line = 0; line < lines; ++line) {
    textio::write_formatted_row(unit, format, data + line * line_step, field_step, fields);
    textio::write_list(unit);
  }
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
  if (rows <= 0 || cols <= 0) return;
  const std::int32_t row_extent = matrix.rows();
  const std::int32_t col_extent = matrix.cols();
  // Element by element, row by row, the first subscript out of range is met in row 1 when a
  // dimension is empty or cols is too large, and otherwise at (row extent + 1, 1) once every
  // row of the matrix is cleared. The block before it is cleared at once, then it is reported.
  if (row_extent < 1) subscript_failure(1, row_extent, 1);
  if (col_extent < 1) subscript_failure(1, col_extent, 2);
  if (cols > col_extent) {
    clear_block(matrix, 1, col_extent);
    subscript_failure(col_extent + 1, col_extent, 2);
  }
  clear_block(matrix, std::min(rows, row_extent), cols);
  if (rows > row_extent) subscript_failure(row_extent + 1, row_extent, 1);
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
  const std::int32_t fileid = error_codes::first_free_unit(first_file_unit);
  textio::open_unit(fileid, textio::trim_trailing_blanks(filename));
  write_lines(fileid, matrix.data(), rows, cols, integer_field(), Traversal::line_per_row);
  textio::close_unit(fileid);
}

void print_mat(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_lines(textio::stdout_unit, matrix.data(), rows, cols, integer_field(),
              Traversal::line_per_row);
}

void print_mat_t(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_lines(textio::stdout_unit, matrix.data(), rows, cols, integer_field(),
              Traversal::line_per_column);
}

void print_matdbl(const occ::DoubleMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_lines(textio::stdout_unit, matrix.data(), rows, cols, real_field(),
              Traversal::line_per_row);
}

void print_matdbl_t(const occ::DoubleMatrix& matrix, std::int32_t rows, std::int32_t cols) {
  write_lines(textio::stdout_unit, matrix.data(), rows, cols, real_field(),
              Traversal::line_per_column);
}

}  // namespace matrix_utility
