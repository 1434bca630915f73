// The step matrices of gate_family_cases.h made in one kernel thread, through gpu::launch.
#include "tests/gating/gate_family_kernels.h"

#include "gpu/gpu.h"
#include "tests/gating/gate_family_cases.h"

namespace gate_family_kernels {

namespace {

OCC_KERNEL void fill_kernel(double* out) { gate_family_cases::fill(out); }

}  // namespace

std::int32_t fill(double* out) {
  constexpr auto bytes = sizeof(double) * gate_family_cases::values;
  void* device_out = nullptr;
  cudaError_t status = cudaMalloc(&device_out, bytes);
  if (status == cudaSuccess)
    status = gpu::launch<fill_kernel>(dim3(1), dim3(1), static_cast<double*>(device_out));
  if (status == cudaSuccess) status = cudaDeviceSynchronize();
  if (status == cudaSuccess) status = cudaMemcpy(out, device_out, bytes, cudaMemcpyDeviceToHost);
  cudaFree(device_out);
  return static_cast<std::int32_t>(status);
}

}  // namespace gate_family_kernels
