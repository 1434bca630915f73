// The library's run-time schemes and step matrices from NumPy's row-major n x n arrays.
#pragma once

#include "gating/rates.h"
#include "gating/step_matrix.h"

#include <cstdint>

namespace occtools_python {

// Copies NumPy's row-major n x n array at `from` into the library's fixed-size rows.
template <typename Rows>
void copy_square(const double* from, std::int32_t n, Rows& rows) {
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = 0; j < n; ++j) rows[i][j] = from[i * n + j];
}

// The scheme of the n x n rates at `q`, row i from state i; the diagonal is carried, not read.
inline occtools::gating::rates::Rates scheme_of(const double* q, std::int32_t n) {
  occtools::gating::rates::Rates scheme;
  scheme.states = n;
  copy_square(q, n, scheme.q);
  return scheme;
}

// The step matrix of the n x n probabilities at `p`, row i from state i.
inline occtools::gating::step_matrix::Matrix matrix_of(const double* p, std::int32_t n) {
  occtools::gating::step_matrix::Matrix matrix;
  matrix.states = n;
  copy_square(p, n, matrix.p);
  return matrix;
}

}  // namespace occtools_python
