// libdevmem: device memory for C and Fortran callers, through the runtime that the GPU
// libraries were built on.
#include "devmem/devmem.h"

#include <cstddef>
#include <cstdint>

#include "gpu/detail/library.h"

#if OCC_HOST_BACKEND
// The stand-in's error names, in scope as the toolkit's are.
using enum hostcuda::cudaError_t;
#endif

namespace {

// Whether the interface's number `ours` is the runtime's `theirs`.
constexpr bool same_number(devmem_error ours, cudaError_t theirs) {
  return static_cast<int>(ours) == static_cast<int>(theirs);
}

// The interface's error numbers are the runtime's own, on either backend.
static_assert(same_number(DEVMEM_SUCCESS, cudaSuccess));
static_assert(same_number(DEVMEM_ERROR_INVALID_VALUE, cudaErrorInvalidValue));
static_assert(same_number(DEVMEM_ERROR_OUT_OF_MEMORY, cudaErrorMemoryAllocation));
static_assert(same_number(DEVMEM_ERROR_INVALID_CONFIGURATION, cudaErrorInvalidConfiguration));
static_assert(same_number(DEVMEM_ERROR_NO_DEVICE, cudaErrorNoDevice));
static_assert(same_number(DEVMEM_ERROR_INVALID_DEVICE, cudaErrorInvalidDevice));
static_assert(same_number(DEVMEM_ERROR_ILLEGAL_ADDRESS, cudaErrorIllegalAddress));
#if !OCC_HOST_BACKEND
static_assert(same_number(DEVMEM_ERROR_NO_DRIVER, cudaErrorInsufficientDriver));
#endif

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

// Releasing nothing succeeds without asking the runtime, which without a driver would answer
// that it has none.
OCC_EXPORT std::int32_t devmem_free(void* device) {
  if (device == nullptr) return DEVMEM_SUCCESS;
  return status_of(cudaFree(device));
}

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
