// The step matrices of gate_family_cases.h made in kernels: on the host stand-in in the host
// build, on the device in the CUDA build.
#pragma once

#include <cstdint>

namespace gate_family_kernels {

// Fills out[0..gate_family_cases::values - 1] through device memory: 0 (cudaSuccess), or the
// runtime's error code.
std::int32_t fill(double* out);

}  // namespace gate_family_kernels
