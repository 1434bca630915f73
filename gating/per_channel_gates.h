// The per-channel stepper's table straight from a gate family's step matrix in closed form
// (<gating/gate_family.h>), for code that makes P and the table anew for every cell and step
// (rates that follow the cell's own state). Kernel-side, the same bits on every backend.
//
// The table is the one that per_channel::make_table makes from step_matrix_of's matrix, bit for
// bit. The matrix of one gate (two states) is not checked again: step_matrix_of makes each of
// its rows from the chance to leave, in [0, 1], and 1 minus it, so its entries are in [0, 1] and
// its rows add up to 1 within half an ulp, which is all that step_matrix::check tests. A family
// of more gates has its matrix checked as make_table checks it.
#pragma once

#include "gating/gate_family.h"
#include "gating/per_channel.h"
#include "gating/status.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::per_channel {

// Sets `table` to the table of the family's step matrix over dt and returns ok; or returns what
// step_matrix_of refuses (bad_state_count for N != family.gates + 1, bad_rate, bad_step) and
// leaves `table` as it was.
template <std::int32_t N>
OCC_HOST_DEVICE Status make_table(const GateFamily& family, double dt, PerChannelTable<N>& table) {
  StepMatrix<N> matrix;
  if (const Status status = step_matrix_of(family, dt, matrix); status != Status::ok)
    return status;
  if constexpr (N > 2) {
    return make_table(matrix, table);
  } else {
    detail::fill_table<N>(matrix, table);
    return Status::ok;
  }
}

}  // namespace occtools::gating::per_channel
