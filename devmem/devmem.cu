// libdevmem: device memory for C and Fortran callers, through the runtime that the GPU
// libraries were built on.
#include "devmem/devmem.h"

#include <cstddef>
#include <cstdint>

#include "gpu/detail/library.h"

namespace {

// The runtime's status as the interface's number.
std::int32_t status_of(cudaError_t error) { return static_cast<std::int32_t>(error); }

}  // namespace

OCC_EXPORT void* devmem_alloc(std::int64_t bytes) {
  if (bytes <= 0) {
    gpu::detail::record_invalid_value();
    return nullptr;
  }
  void* device = nullptr;
  if (cudaMalloc(&device, static_cast<std::size_t>(bytes)) != cudaSuccess) return nullptr;
  return device;
}

OCC_EXPORT std::int32_t devmem_free(void* device) { return status_of(cudaFree(device)); }

OCC_EXPORT std::int32_t devmem_clear(void* device, std::int64_t bytes) {
  if (bytes < 0) return status_of(gpu::detail::record_invalid_value());
  return status_of(cudaMemset(device, 0, static_cast<std::size_t>(bytes)));
}

OCC_EXPORT std::int32_t devmem_copy_to_host(void* host, const void* device, std::int64_t bytes) {
  if (bytes < 0) return status_of(gpu::detail::record_invalid_value());
  return status_of(
      cudaMemcpy(host, device, static_cast<std::size_t>(bytes), cudaMemcpyDeviceToHost));
}

OCC_EXPORT std::int32_t devmem_copy_to_device(void* device, const void* host, std::int64_t bytes) {
  if (bytes < 0) return status_of(gpu::detail::record_invalid_value());
  return status_of(
      cudaMemcpy(device, host, static_cast<std::size_t>(bytes), cudaMemcpyHostToDevice));
}

OCC_EXPORT std::int32_t devmem_synchronize(void) { return status_of(cudaDeviceSynchronize()); }

OCC_EXPORT std::int32_t devmem_device_count(std::int32_t* count) {
  int devices = 0;
  const cudaError_t status = cudaGetDeviceCount(&devices);
  if (count != nullptr) *count = status == cudaSuccess ? devices : 0;
  return status_of(status);
}

OCC_EXPORT std::int32_t devmem_set_device(std::int32_t device) {
  return status_of(cudaSetDevice(device));
}

OCC_EXPORT std::int32_t devmem_last_error(void) { return status_of(cudaGetLastError()); }

OCC_EXPORT const char* devmem_error_text(std::int32_t error) {
  return cudaGetErrorString(static_cast<cudaError_t>(error));
}
