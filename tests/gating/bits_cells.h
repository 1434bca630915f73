// The cells of the same-bits check, one function for host and device code: each cell's rates
// change from step to step with its own voltage, so that the kernel makes exp(Q dt) and the
// steppers' tables itself, and the channel counts reach both methods of the binomial sampler.
// Whatever compiles this, with whatever flags, must give the same Results bit for bit.
#pragma once

#include "gating/binomial.h"
#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu_qualifiers.h"
#include "gpurng/saru.h"

#include <cstdint>

namespace bits_cells {

inline constexpr std::int32_t cells = 12;
inline constexpr std::int32_t steps = 20;
inline constexpr double dt = 0.1;  // ms
inline constexpr std::int32_t states = 5;

enum class Method : std::int32_t { per_channel, multinomial, gillespie, binomial, step_matrix };
inline constexpr std::int32_t methods = 5;

// A cell after its steps: the stepper's last status, the occupancy (for the binomial method,
// the draws folded in), the record, and a hash of the bits of the last step matrix made (0
// when it was refused).
struct Result {
  std::int32_t status;
  std::int32_t occupancy[states];
  std::uint32_t lcg_state;
  std::uint32_t weyl_state;
  std::uint64_t matrix_hash;
};

OCC_HOST_DEVICE inline std::int32_t channels_of(std::int32_t cell) {
  constexpr std::int32_t channels[cells] = {0,   1,    3,     10,     13, 100,
                                            999, 2000, 12345, 100000, 7,  50000};
  return channels[cell];
}

// The depolarisation of the cell in step s, mV: from -30 to 85, changing every step.
OCC_HOST_DEVICE inline double voltage(std::int32_t cell, std::int32_t s) {
  return occtools::gating::ieee_math::add(
      occtools::gating::ieee_math::add(-30.0, occtools::gating::ieee_math::mul(9.0, cell)),
      occtools::gating::ieee_math::mul(4.0, s % 5));
}

// The steppers' sized types for the cells' scheme.
using Table = occtools::gating::MultinomialTable<states>;
using Matrix = occtools::gating::StepMatrix<states>;

// FNV-1a over the bits of the matrix's entries.
OCC_HOST_DEVICE inline std::uint64_t hash(const Matrix& matrix) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (std::int32_t i = 0; i < states; ++i)
    for (std::int32_t j = 0; j < states; ++j) {
      h ^= occtools::gating::ieee_math::bits_of(matrix.p[i][j]);
      h *= 0x100000001B3u;
    }
  return h;
}

// The binomial method's trial counts and probabilities, by step.
OCC_HOST_DEVICE inline std::int32_t binomial_trials(std::int32_t cell, std::int32_t s) {
  constexpr std::int32_t trials[4] = {2147483647, 1000000, 37, 5000};
  return s % 4 == 0 ? trials[cell % 4] : channels_of(cell);
}

OCC_HOST_DEVICE inline double binomial_probability(std::int32_t s) {
  constexpr double p[5] = {1e-12, 0.5, 0.0137, 1.0 - 1e-12, 0.73};
  return p[s % 5];
}

template <Method method>
OCC_HOST_DEVICE void run_cell(std::int32_t cell, Result& result, Table& table) {
  Saru saru(static_cast<std::uint32_t>(cell), 2026u);
  std::int32_t x[states] = {channels_of(cell), 0, 0, 0, 0};
  occtools::gating::rates::Status status = occtools::gating::rates::Status::ok;
  std::uint64_t matrix_hash = 0;
  for (std::int32_t s = 0; s < steps && status == occtools::gating::rates::Status::ok; ++s) {
    const double v = voltage(cell, s);
    const double alpha_n = occtools::gating::rates::potassium_alpha_n(v);
    const double beta_n = occtools::gating::rates::potassium_beta_n(v);
    if constexpr (method == Method::gillespie) {
      status = occtools::gating::gillespie::step(
          occtools::gating::rates::independent_gates<states - 1>(alpha_n, beta_n), dt,
          channels_of(cell), x, saru);
    } else if constexpr (method == Method::binomial) {
      x[s % states] ^=
          occtools::gating::binomial::draw(binomial_trials(cell, s), binomial_probability(s), saru);
    } else {
      Matrix matrix;
      status = occtools::gating::step_matrix::compute(
          occtools::gating::rates::independent_gates<states - 1>(alpha_n, beta_n), dt, matrix);
      matrix_hash = status == occtools::gating::rates::Status::ok ? hash(matrix) : 0;
      if (status != occtools::gating::rates::Status::ok || method == Method::step_matrix) continue;
      if constexpr (method == Method::per_channel) {
        status = occtools::gating::per_channel::make_table(matrix, table.channels);
        if (status == occtools::gating::rates::Status::ok)
          status = occtools::gating::per_channel::step(table.channels, channels_of(cell), x, saru);
      } else {
        status = occtools::gating::multinomial::make_table(matrix, table);
        if (status == occtools::gating::rates::Status::ok)
          status = occtools::gating::multinomial::step(table, channels_of(cell), x, saru);
      }
    }
  }
  result.status = static_cast<std::int32_t>(status);
  for (std::int32_t i = 0; i < states; ++i) result.occupancy[i] = x[i];
  result.lcg_state = saru.lcg_state;
  result.weyl_state = saru.weyl_state;
  result.matrix_hash = matrix_hash;
}

// Runs `method` for cell `cell`, with `table` as its scratch.
OCC_HOST_DEVICE inline void run(Method method, std::int32_t cell, Result& result, Table& table) {
  switch (method) {
    case Method::per_channel: run_cell<Method::per_channel>(cell, result, table); break;
    case Method::multinomial: run_cell<Method::multinomial>(cell, result, table); break;
    case Method::gillespie: run_cell<Method::gillespie>(cell, result, table); break;
    case Method::binomial: run_cell<Method::binomial>(cell, result, table); break;
    case Method::step_matrix: run_cell<Method::step_matrix>(cell, result, table); break;
  }
}

}  // namespace bits_cells
