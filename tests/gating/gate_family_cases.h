// The closed-form step matrices of three gate schemes over rates and steps, one case per
// (opening, closing, dt), written case after case into one array of doubles: what the
// same-bits check compares between builds. Each case is one kernel thread's work.
#pragma once

#include <cstdint>

#include "gating/gate_family.h"
#include "gpu/gpu_qualifiers.h"

namespace gate_family_cases {

inline constexpr std::int32_t rate_count = 5;
inline constexpr std::int32_t step_count = 4;
inline constexpr std::int32_t cases = rate_count * rate_count * step_count;

enum class Scheme : std::int32_t { two_state, potassium, sodium };

// Where a scheme's matrix sits within a case, and the doubles of a case: 4 + 25 + 64.
template <Scheme scheme>
inline constexpr std::int32_t offset = scheme == Scheme::two_state   ? 0
                                       : scheme == Scheme::potassium ? 4
                                                                     : 29;
inline constexpr std::int32_t per_case = 93;
inline constexpr std::int32_t values = cases * per_case;

// The rates and steps by index, without a table (which device code would keep in memory).
OCC_HOST_DEVICE inline double rate(std::int32_t i) {
  switch (i) {
    case 0: return 0.0;
    case 1: return 1e-6;
    case 2: return 0.3;
    case 3: return 7.5;
  }
  return 1e4;
}

OCC_HOST_DEVICE inline double step(std::int32_t i) {
  switch (i) {
    case 0: return 1e-9;
    case 1: return 0.01;
    case 2: return 1.0;
  }
  return 1e3;
}

template <std::int32_t N>
struct Matrix {
  double p[N][N];
};

template <std::int32_t N, typename Structure>
OCC_HOST_DEVICE void write(const Structure& structure, double dt, double* out) {
  Matrix<N> matrix{};
  occtools::gating::step_matrix_of(structure, dt, matrix);
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) out[i * N + j] = matrix.p[i][j];
}

// Writes case c's matrix of `scheme` into out[c * per_case + offset<scheme> ...].
template <Scheme scheme>
OCC_HOST_DEVICE void fill_case(std::int32_t c, double* out) {
  const double opening = rate(c % rate_count);
  const double closing = rate(c / rate_count % rate_count);
  const double dt = step(c / (rate_count * rate_count));
  double* at = out + c * per_case + offset<scheme>;
  if constexpr (scheme == Scheme::two_state) {
    write<2>(occtools::gating::GateFamily{1, opening, closing}, dt, at);
  } else if constexpr (scheme == Scheme::potassium) {
    write<5>(occtools::gating::GateFamily{4, opening, closing}, dt, at);
  } else {
    const double h_opening = rate((c + 2) % rate_count);
    write<8>(occtools::gating::GateProduct{{3, opening, closing}, {1, h_opening, closing}}, dt, at);
  }
}

// Fills out[0..values - 1].
inline void fill(double* out) {
  for (std::int32_t c = 0; c < cases; ++c) {
    fill_case<Scheme::two_state>(c, out);
    fill_case<Scheme::potassium>(c, out);
    fill_case<Scheme::sodium>(c, out);
  }
}

}  // namespace gate_family_cases
