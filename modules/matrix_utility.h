// Matrix writers, matrix reset and grid index mapping.
#pragma once

#include <cstdint>
#include <string_view>

#include "modules/matrix.h"

namespace matrix_utility {

// Sets elements (1..rows, 1..cols) of `matrix` to 0, row by row, each access checked against
// the matrix's own extents: a rows or cols beyond them reports the first subscript out of
// range and ends the run with exit status 127, the elements before it already cleared.
// Nothing is written when rows <= 0 or cols <= 0.
void mat_reset(occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols);

// The 1-based linear number of cell (i, j, k) of a box maxx cells wide and maxy deep, x
// fastest: i + (j - 1) * maxx + (k - 1) * maxx * maxy, in 32-bit arithmetic (a result beyond
// the 32-bit range wraps around). Coordinates are not checked.
std::int32_t map3d2linear(std::int32_t maxx, std::int32_t maxy, std::int32_t i, std::int32_t j,
                          std::int32_t k);

// The 1-based coordinates of the cell at 0-based linear position `offset`; the inverse of
// map3d2linear. Requires maxx >= 1, maxy >= 1 and offset >= 0.
void maplinearto3d(std::int32_t offset, std::int32_t maxx, std::int32_t maxy, std::int32_t& ix,
                   std::int32_t& iy, std::int32_t& iz);

// One line per row: the row's elements in five-character fields, one blank, the line end.
// The table is read as rows x cols column-major storage. With a file name (trailing blanks
// removed) the lines go to that file, connected on the first free unit from 20 on, whose
// former content they replace, and the file ends with one empty line when anything was
// written; without one they go to standard output.
void print_mat(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols,
               std::string_view filename);
void print_mat(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols);

// One line per column, to standard output, in five-character fields.
void print_mat_t(const occ::IntegerMatrix& matrix, std::int32_t rows, std::int32_t cols);

// One line per row, to standard output: each element in fixed-point form, 15 characters with
// 7 fraction digits, and a comma.
void print_matdbl(const occ::DoubleMatrix& matrix, std::int32_t rows, std::int32_t cols);

// One line per column, to standard output, as print_matdbl.
void print_matdbl_t(const occ::DoubleMatrix& matrix, std::int32_t rows, std::int32_t cols);

}  // namespace matrix_utility
