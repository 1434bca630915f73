// Matrices built from values written row by row, and read back as lists of rows or columns.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "modules/matrix.h"

namespace modules_test {

using Vectors = std::vector<std::vector<std::int32_t>>;

// Fills matrices for tests and turns integer matrices into nested lists that can be compared with
// ==. Matrix elements are addressed from 1 and the lists from 0, so the readers shift the outer
// index by one.
template <typename Element>
occ::Matrix<Element> matrix_of(std::int32_t rows, std::int32_t cols,
                               std::initializer_list<Element> by_row) {
  occ::Matrix<Element> matrix;
  matrix.allocate(rows, cols);
  // by_row is read without a check, so it must hold at least rows * cols values; further ones are
  // ignored.
  auto value = by_row.begin();
  for (std::int32_t i = 1; i <= rows; ++i)
    for (std::int32_t j = 1; j <= cols; ++j) matrix(i, j) = *value++;
  return matrix;
}

template <typename Element>
occ::Matrix<Element> filled(std::int32_t rows, std::int32_t cols, Element value) {
  occ::Matrix<Element> matrix;
  matrix.allocate(rows, cols);
  for (std::int64_t p = 0; p < matrix.size(); ++p) matrix.data()[p] = value;
  return matrix;
}

inline Vectors rows_of(const occ::IntegerMatrix& matrix) {
  Vectors rows(matrix.rows());
  for (std::int32_t i = 1; i <= matrix.rows(); ++i)
    for (std::int32_t j = 1; j <= matrix.cols(); ++j) rows[i - 1].push_back(matrix(i, j));
  return rows;
}

inline Vectors columns_of(const occ::IntegerMatrix& matrix) {
  // One list per column, present but empty when the matrix has no rows.
  Vectors columns(matrix.cols());
  for (std::int32_t j = 1; j <= matrix.cols(); ++j)
    for (std::int32_t i = 1; i <= matrix.rows(); ++i) columns[j - 1].push_back(matrix(i, j));
  return columns;
}

}  // namespace modules_test
