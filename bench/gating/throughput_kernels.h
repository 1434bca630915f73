// The throughput model's kernels: one thread per cell, each cell moved by one step of a
// stepper (throughput_cell.h). Built by nvcc in the CUDA build, for the GPU benchmark of the
// test suite; bench/gating/throughput_model reads their SASS.
#pragma once

#include "bench/gating/throughput_cell.h"

#include <cuda_runtime.h>

#include <cstdint>

namespace throughput {

// Queues one launch of `method`'s kernel over grid.cells cells, `block` threads per block, on
// the current device's default stream: every cell moved by one step. A step that the stepper
// refuses sets *refusal (device memory, 0 before) to the refusal's status code, unless another
// cell set it first. Returns the launch's error.
cudaError_t launch_step(Method method, const Cells& grid, std::int32_t block,
                        std::int32_t* refusal);

}  // namespace throughput
