// The step matrices of gate_family_cases.h made in kernels, one per scheme, one thread per
// case, through gpu::launch.
#include "tests/gating/gate_family_kernels.h"

#include "gpu/gpu.h"
#include "tests/gating/gate_family_cases.h"

namespace gate_family_kernels {

namespace {

template <gate_family_cases::Scheme scheme>
OCC_KERNEL void gate_family_cells(double* out) {
  const auto c = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (c >= gate_family_cases::cases) return;
  gate_family_cases::fill_case<scheme>(c, out);
}

template <gate_family_cases::Scheme scheme>
cudaError_t launch(double* out) {
  return gpu::launch<gate_family_cells<scheme>>(dim3(1), dim3(gate_family_cases::cases), out);
}

}  // namespace

std::int32_t fill(double* out) {
  using gate_family_cases::Scheme;
  constexpr auto bytes = sizeof(double) * gate_family_cases::values;
  void* device_memory = nullptr;
  cudaError_t status = cudaMalloc(&device_memory, bytes);
  auto* device_out = static_cast<double*>(device_memory);
  if (status == cudaSuccess) status = launch<Scheme::two_state>(device_out);
  if (status == cudaSuccess) status = launch<Scheme::potassium>(device_out);
  if (status == cudaSuccess) status = launch<Scheme::sodium>(device_out);
  if (status == cudaSuccess) status = cudaDeviceSynchronize();
  if (status == cudaSuccess) status = cudaMemcpy(out, device_out, bytes, cudaMemcpyDeviceToHost);
  cudaFree(device_memory);
  return static_cast<std::int32_t>(status);
}

}  // namespace gate_family_kernels
