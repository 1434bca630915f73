// The same-bits cells run as kernels, one per method, one thread per cell: on the host
// stand-in in the host build, on the device in the CUDA build.
#pragma once

#include <cstdint>

#include "tests/gating/bits_cells.h"

namespace bits_kernels {

// The results of every cell for `method`, through device memory: 0 (cudaSuccess), or the
// runtime's error code.
std::int32_t run(bits_cells::Method method, bits_cells::Result* results);

}  // namespace bits_kernels
