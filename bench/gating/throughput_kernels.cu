// The throughput model's kernels, one per stepper.
#include "bench/gating/throughput_kernels.h"

#include "gpu/gpu.h"

namespace throughput {

namespace {

template <Method method>
OCC_KERNEL void step_cells(Cells grid, std::int32_t* refusal) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= grid.cells) return;
  const occtools::gating::Status status = step_cell<method>(grid, cell);
  if (status != occtools::gating::Status::ok)
    atomicCAS(refusal, 0, static_cast<std::int32_t>(status));
}

template <Method method>
cudaError_t launch(const Cells& grid, std::int32_t block, std::int32_t* refusal) {
  const auto blocks = static_cast<unsigned>((grid.cells + block - 1) / block);
  return gpu::launch<step_cells<method>>(dim3(blocks), dim3(static_cast<unsigned>(block)), grid,
                                         refusal);
}

}  // namespace

cudaError_t launch_step(Method method, const Cells& grid, std::int32_t block,
                        std::int32_t* refusal) {
  switch (method) {
    case Method::per_channel: return launch<Method::per_channel>(grid, block, refusal);
    case Method::multinomial: return launch<Method::multinomial>(grid, block, refusal);
    case Method::gillespie: return launch<Method::gillespie>(grid, block, refusal);
  }
  return cudaErrorInvalidValue;
}

}  // namespace throughput
