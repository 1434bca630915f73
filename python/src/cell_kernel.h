// The kernel of occtools.step: one thread per cell moves the cell's occupancy vector by whole
// steps with one of the occupancy steppers, drawing from the cell's Saru record, with the same
// results as the reference simulation's kernel (examples/gating/cell_step.h): per_channel::step,
// whose draws and vectors are those of the kernel's per-channel step in registers
// (<gating/per_channel_registers.h>) and which runs faster on a CPU, multinomial::step and
// gillespie::step, each sized for the cell's state count.
// The package runs it on the host stand-in, where device memory is host memory, so the kernel
// reads and writes the caller's NumPy arrays in place.
//
// A cell's thread holds its vector and record in registers and stores them back only when
// every step of the call was taken; it also saves them as they were, and writes its status, so
// that a call in which any cell was refused can be undone in every cell.
#pragma once

#include <gating/gillespie.h>
#include <gating/multinomial.h>
#include <gating/per_channel.h>
#include <gating/rates.h>
#include <gating/step_matrix.h>
#include <gpu/gpu.h>
#include <gpurng/saru.h>

#include <cstdint>
#include <limits>

namespace occtools_python::cell_kernel {

namespace gating = occtools::gating;
using gating::Status;

// The arrays of one launch, `cells` of each.
struct Cells {
  std::int32_t* x;             // the occupancy vectors, row c of `States` entries for cell c
  Saru* records;               // the cells' generators
  std::int32_t cells;
  std::int32_t steps;
  std::int32_t* statuses;      // each cell's Status
  std::int32_t* saved_x;       // the vectors before the launch
  Saru* saved_records;         // the records before the launch
};

// One step by a table, per channel or multinomial.
template <std::int32_t States>
Status move(const gating::per_channel::Table& table, std::int32_t channels,
            std::int32_t (&occupancy)[States], Saru& saru) {
  return gating::per_channel::step<States>(table, channels, occupancy, saru);
}

template <std::int32_t States>
Status move(const gating::multinomial::Table& table, std::int32_t channels,
            std::int32_t (&occupancy)[States], Saru& saru) {
  return gating::multinomial::step<States>(table, channels, occupancy, saru);
}

template <typename Table, std::int32_t States>
Status move_steps(const Table& table, std::int32_t channels, std::int32_t (&occupancy)[States],
                  std::int32_t steps, Saru& saru) {
  Status status = Status::ok;
  for (std::int32_t k = 0; k < steps && status == Status::ok; ++k)
    status = move(table, channels, occupancy, saru);
  return status;
}

// The scheme of the States x States rates at `q`; the diagonal is carried, not read.
template <std::int32_t States>
void fill_scheme(const double* q, gating::rates::Rates& scheme) {
  scheme.states = States;
  for (std::int32_t i = 0; i < States; ++i)
    for (std::int32_t j = 0; j < States; ++j) scheme.q[i][j] = q[i * States + j];
}

// Every cell steps by one table, made on the host.
template <typename Table>
struct SharedTable {
  const Table* table;

  template <std::int32_t States>
  Status run(std::int32_t, std::int32_t channels, std::int32_t (&occupancy)[States],
             std::int32_t steps, Saru& saru) const {
    return move_steps(*table, channels, occupancy, steps, saru);
  }
};

// Cell c's step matrix is the States x States block at p + c States^2.
struct CellMatrices {
  const double* p;

  template <std::int32_t States>
  Status matrix_of(std::int32_t cell, gating::step_matrix::Matrix& matrix) const {
    const double* block = p + std::int64_t{cell} * States * States;
    matrix.states = States;
    for (std::int32_t i = 0; i < States; ++i)
      for (std::int32_t j = 0; j < States; ++j) matrix.p[i][j] = block[i * States + j];
    return Status::ok;
  }
};

// Cell c's step matrix is exp(Q dt) of the States x States rates at q + c States^2.
struct CellRates {
  const double* q;
  double dt;

  template <std::int32_t States>
  Status matrix_of(std::int32_t cell, gating::step_matrix::Matrix& matrix) const {
    // Tables and schemes hold room for 16 states: one of each per worker thread, not per
    // cell, spares their zeroing (every entry that a scheme of States states reads is set).
    static constinit thread_local gating::rates::Rates scheme;
    fill_scheme<States>(q + std::int64_t{cell} * States * States, scheme);
    return gating::step_matrix::compute(scheme, dt, matrix);
  }
};

// Each cell steps by the table of its own step matrix, made by its thread.
template <typename Table, typename Matrices>
struct TablePerCell {
  Matrices matrices;

  template <std::int32_t States>
  Status run(std::int32_t cell, std::int32_t channels, std::int32_t (&occupancy)[States],
             std::int32_t steps, Saru& saru) const {
    static constinit thread_local gating::step_matrix::Matrix matrix;
    static constinit thread_local Table table;
    Status status = matrices.template matrix_of<States>(cell, matrix);
    if (status == Status::ok) status = make_table(matrix, table);
    if (status != Status::ok) return status;
    return move_steps(table, channels, occupancy, steps, saru);
  }
};

// Event by event from the rates at q + c stride for cell c (a stride of 0 shares them).
struct GillespieRates {
  const double* q;
  std::int64_t stride;
  double dt;

  template <std::int32_t States>
  Status run(std::int32_t cell, std::int32_t channels, std::int32_t (&occupancy)[States],
             std::int32_t steps, Saru& saru) const {
    static constinit thread_local gating::rates::Rates scheme;
    fill_scheme<States>(q + cell * stride, scheme);
    Status status = Status::ok;
    for (std::int32_t k = 0; k < steps && status == Status::ok; ++k)
      status = gating::gillespie::step(scheme, dt, channels, occupancy, saru);
    return status;
  }
};

// Moves cell c, for every thread c below cells.cells, by cells.steps steps of `stepper`.
template <std::int32_t States, typename Stepper>
OCC_KERNEL void step_cells(Cells cells, Stepper stepper) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= cells.cells) return;
  std::int32_t* x = cells.x + std::int64_t{cell} * States;
  std::int32_t* saved = cells.saved_x + std::int64_t{cell} * States;
  std::int32_t occupancy[States];
  std::int64_t channels = 0;
  for (std::int32_t s = 0; s < States; ++s) {
    occupancy[s] = x[s];
    saved[s] = x[s];
    channels += x[s];
  }
  Saru saru = cells.records[cell];
  cells.saved_records[cell] = saru;
  Status status = channels > std::numeric_limits<std::int32_t>::max()
                      ? Status::bad_occupancy
                      : gating::rates::check_occupancy(occupancy, States,
                                                       static_cast<std::int32_t>(channels));
  if (status == Status::ok)
    status = stepper.template run<States>(cell, static_cast<std::int32_t>(channels), occupancy,
                                          cells.steps, saru);
  cells.statuses[cell] = static_cast<std::int32_t>(status);
  if (status != Status::ok) return;
  for (std::int32_t s = 0; s < States; ++s) x[s] = occupancy[s];
  cells.records[cell] = saru;
}

}  // namespace occtools_python::cell_kernel
