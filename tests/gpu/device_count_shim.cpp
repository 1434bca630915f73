// A cudaGetDeviceCount of the test's choosing, preloaded (LD_PRELOAD) in front of the CUDA
// runtime: it counts no device and gives the error code in OCC_TEST_DEVICE_COUNT_ERROR, so
// that the device tests meet a runtime that answers so, on any machine.
#include <cuda_runtime_api.h>

#include <cstdlib>

extern "C" cudaError_t cudaGetDeviceCount(int* count) {
  *count = 0;
  const char* code = std::getenv("OCC_TEST_DEVICE_COUNT_ERROR");
  return static_cast<cudaError_t>(code != nullptr ? std::atoi(code) : 0);
}
