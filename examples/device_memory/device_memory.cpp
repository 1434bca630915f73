// Device memory for the examples, from the runtime that libgpurng and libdevsel were built on.
#include "device_memory.h"

#include <cstddef>

#if defined(EXAMPLE_CUDA_RUNTIME)
#include <cuda_runtime.h>
#else
#include <hostcuda/hostcuda.h>
using namespace hostcuda;
#endif

namespace {

std::size_t bytes_of(int64_t doubles) { return static_cast<std::size_t>(doubles) * sizeof(double); }

}  // namespace

double* example_device_alloc(int64_t doubles) {
  void* device = nullptr;
  // The count is tested first because a negative one, cast to std::size_t in bytes_of, would turn
  // into a huge size; zero gives null without a call to the runtime.
  if (doubles <= 0 || cudaMalloc(&device, bytes_of(doubles)) != cudaSuccess) return nullptr;
  return static_cast<double*>(device);
}

int32_t example_copy_to_host(double* host, const double* device, int64_t doubles) {
  // When this wait reports an error, the copy is skipped and that error returned.
  cudaError_t status = cudaDeviceSynchronize();
  if (status == cudaSuccess) {
    status = cudaMemcpy(host, device, bytes_of(doubles), cudaMemcpyDeviceToHost);
  }
  return static_cast<int32_t>(status);
}

void example_device_free(double* device) { cudaFree(device); }
