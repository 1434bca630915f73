// The same-bits cells as kernels, launched through gpu::launch.
#include "tests/gating/bits_kernels.h"

#include "gpu/gpu.h"

namespace bits_kernels {

namespace {

// One thread per cell; each thread keeps a multinomial table of its own in device memory.
template <bits_cells::Method method>
OCC_KERNEL void cells_kernel(bits_cells::Result* results,
                             bits_cells::Table* tables) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= bits_cells::cells) return;
  bits_cells::run_cell<method>(cell, results[cell], tables[cell]);
}

template <bits_cells::Method method>
cudaError_t launch(bits_cells::Result* results, bits_cells::Table* tables) {
  return gpu::launch<cells_kernel<method>>(dim3(1), dim3(bits_cells::cells), results, tables);
}

cudaError_t launch_method(bits_cells::Method method, bits_cells::Result* results,
                          bits_cells::Table* tables) {
  using bits_cells::Method;
  switch (method) {
    case Method::per_channel: return launch<Method::per_channel>(results, tables);
    case Method::multinomial: return launch<Method::multinomial>(results, tables);
    case Method::gillespie: return launch<Method::gillespie>(results, tables);
    case Method::binomial: return launch<Method::binomial>(results, tables);
    case Method::step_matrix: return launch<Method::step_matrix>(results, tables);
  }
  return cudaSuccess;
}

}  // namespace

std::int32_t run(bits_cells::Method method, bits_cells::Result* results) {
  constexpr auto result_bytes = sizeof(bits_cells::Result) * bits_cells::cells;
  constexpr auto table_bytes = sizeof(bits_cells::Table) * bits_cells::cells;
  void* device_results = nullptr;
  void* device_tables = nullptr;
  cudaError_t status = cudaMalloc(&device_results, result_bytes);
  if (status == cudaSuccess) status = cudaMalloc(&device_tables, table_bytes);
  if (status == cudaSuccess)
    status = launch_method(method, static_cast<bits_cells::Result*>(device_results),
                           static_cast<bits_cells::Table*>(device_tables));
  if (status == cudaSuccess) status = cudaDeviceSynchronize();
  if (status == cudaSuccess)
    status = cudaMemcpy(results, device_results, result_bytes, cudaMemcpyDeviceToHost);
  cudaFree(device_tables);
  cudaFree(device_results);
  return static_cast<std::int32_t>(status);
}

}  // namespace bits_kernels
