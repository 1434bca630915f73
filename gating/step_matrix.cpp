// The step matrix on the host: the kernel-side computation, with refusals as exceptions.
#include "gating/step_matrix.h"

#include <stdexcept>
#include <string>

namespace occtools::gating::step_matrix {

Matrix of(const rates::Rates& scheme, double dt) {
  Matrix matrix;
  const rates::Status status = compute(scheme, dt, matrix);
  if (status != rates::Status::ok)
    throw std::invalid_argument(std::string("step matrix: ") + rates::message(status));
  return matrix;
}

}  // namespace occtools::gating::step_matrix
