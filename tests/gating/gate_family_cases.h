// The closed-form step matrices of a few gate schemes over rates and steps, written one after
// another into one array of doubles: what the same-bits check compares between flag sets.
#pragma once

#include <cstdint>

#include "gating/gate_family.h"
#include "gpu/gpu_qualifiers.h"

namespace gate_family_cases {

inline constexpr std::int32_t rate_count = 5;
inline constexpr std::int32_t step_count = 4;
// two-state, four gates and three-and-one gates, 4 + 25 + 64 entries each
inline constexpr std::int32_t values = rate_count * rate_count * step_count * (4 + 25 + 64);

template <std::int32_t N>
struct Matrix {
  double p[N][N];
};

template <std::int32_t N, typename Scheme>
OCC_HOST_DEVICE double* append(const Scheme& scheme, double dt, double* out) {
  Matrix<N> matrix{};
  occtools::gating::step_matrix_of(scheme, dt, matrix);
  for (const auto& row : matrix.p)
    for (const double entry : row) *out++ = entry;
  return out;
}

// Fills out[0..values - 1], on the host or on the device.
OCC_HOST_DEVICE inline void fill(double* out) {
  constexpr double rates[rate_count] = {0.0, 1e-6, 0.3, 7.5, 1e4};
  constexpr double steps[step_count] = {1e-9, 0.01, 1.0, 1e3};
  for (std::int32_t a = 0; a < rate_count; ++a)
    for (std::int32_t b = 0; b < rate_count; ++b)
      for (const double dt : steps) {
        out = append<2>(occtools::gating::GateFamily{1, rates[a], rates[b]}, dt, out);
        out = append<5>(occtools::gating::GateFamily{4, rates[a], rates[b]}, dt, out);
        out = append<8>(occtools::gating::GateProduct{{3, rates[a], rates[b]},
                                                      {1, rates[(a + 2) % rate_count], rates[b]}},
                        dt, out);
      }
}

}  // namespace gate_family_cases
