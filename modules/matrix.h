// The Integer and Double matrices of the modules: 1-based (i, j), stored column by column.
#pragma once

#include <cstdint>
#include <limits>
#include <source_location>
#include <utility>

#include "textio/allocation.h"

namespace occ {

// A two-dimensional array with 1-based indices, element (i, j) of a matrix with R rows at
// storage position (j - 1) * R + (i - 1). It starts without storage; `allocate` creates
// storage for the extents it is given (an extent of 0 or less is an empty dimension) and
// remembers them; `release` or the destructor gives the storage back. The elements of new
// storage are not initialised. A matrix owns its storage alone, so it moves but never copies.
template <typename Element>
class Matrix {
 public:
  Matrix() = default;
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
  Matrix(Matrix&& other) noexcept { take(other); }
  Matrix& operator=(Matrix&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~Matrix() { release(); }

  // Creates storage, asking for a status: 0 on success, 1 when the storage cannot be
  // obtained (the matrix is then left without storage); nothing is written either way.
  // Storage held before is released first.
  void allocate(std::int32_t rows, std::int32_t cols, std::int32_t& status) {
    release();
    void* storage = textio::allocate(bytes_for(rows, cols), status);
    if (status == 0) adopt(storage, rows, cols);
  }

  // Creates storage without a status: a failure writes the allocation report to standard
  // error and ends the run with exit status 127. Storage held before is released first.
  void allocate(std::int32_t rows, std::int32_t cols,
                const std::source_location& where = std::source_location::current()) {
    release();
    adopt(textio::allocate(bytes_for(rows, cols), where), rows, cols);
  }

  void release() noexcept {
    if (allocated_) textio::deallocate(data_);
    data_ = nullptr;
    rows_ = 0;
    cols_ = 0;
    allocated_ = false;
  }

  bool allocated() const { return allocated_; }
  std::int32_t rows() const { return rows_; }
  std::int32_t cols() const { return cols_; }
  std::int64_t size() const { return std::int64_t{rows_} * cols_; }

  Element* data() { return data_; }
  const Element* data() const { return data_; }

  // Element (i, j), 1-based, unchecked.
  Element& operator()(std::int32_t i, std::int32_t j) { return data_[position(i, j)]; }
  const Element& operator()(std::int32_t i, std::int32_t j) const { return data_[position(i, j)]; }

 private:
  static std::int32_t extent(std::int32_t requested) { return requested > 0 ? requested : 0; }

  // Bytes for rows x cols elements; a count beyond the 64-bit range asks for the largest
  // request there is, which no allocation can satisfy.
  static std::int64_t bytes_for(std::int32_t rows, std::int32_t cols) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t elements = std::int64_t{extent(rows)} * extent(cols);
    constexpr auto width = static_cast<std::int64_t>(sizeof(Element));
    return elements > most / width ? most : elements * width;
  }

  std::int64_t position(std::int32_t i, std::int32_t j) const {
    return std::int64_t{j - 1} * rows_ + (i - 1);
  }

  void adopt(void* storage, std::int32_t rows, std::int32_t cols) {
    data_ = static_cast<Element*>(storage);
    rows_ = extent(rows);
    cols_ = extent(cols);
    allocated_ = true;
  }

  void take(Matrix& other) noexcept {
    data_ = std::exchange(other.data_, nullptr);
    rows_ = std::exchange(other.rows_, 0);
    cols_ = std::exchange(other.cols_, 0);
    allocated_ = std::exchange(other.allocated_, false);
  }

  Element* data_ = nullptr;
  std::int32_t rows_ = 0;
  std::int32_t cols_ = 0;
  bool allocated_ = false;
};

using IntegerMatrix = Matrix<std::int32_t>;
using DoubleMatrix = Matrix<double>;

}  // namespace occ
