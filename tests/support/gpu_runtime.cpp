// What the CUDA runtime answers when asked for its devices, as the reason that device tests
// are skipped.
#include "tests/support/gpu_runtime.h"

namespace test_support {

namespace {

// A CUDA version as the runtime encodes it (1000 x major + 10 x minor), as "major.minor".
std::string cuda_version(int encoded) {
  return std::to_string(encoded / 1000) + "." + std::to_string(encoded % 1000 / 10);
}

std::string without_driver_reason() {
  int driver = 0;
  int runtime = 0;
  cudaDriverGetVersion(&driver);
  cudaRuntimeGetVersion(&runtime);
  if (driver == 0) return "no NVIDIA driver";
  return "the NVIDIA driver supports CUDA " + cuda_version(driver) + ", older than the runtime's " +
         cuda_version(runtime);
}

}  // namespace

std::optional<std::string> why_no_device() {
  int count = 0;
  const cudaError_t status = cudaGetDeviceCount(&count);
  cudaGetLastError();  // the answer is kept here, not left as the tests' last error
  if (status == cudaSuccess) {
    if (count > 0) return std::nullopt;
    return "no CUDA device: cudaGetDeviceCount gives 0 devices";
  }
  const std::string answer = std::string(": cudaGetDeviceCount gives ") + cudaGetErrorName(status);
  if (status == cudaErrorInsufficientDriver) return without_driver_reason() + answer;
  if (status == cudaErrorNoDevice) return "no CUDA device" + answer;
  return "no usable CUDA device" + answer + " (" + cudaGetErrorString(status) + ")";
}

}  // namespace test_support
