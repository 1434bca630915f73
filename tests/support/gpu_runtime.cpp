// What the CUDA runtime answers when asked for its devices, as the verdict on device tests.
#include "tests/support/gpu_runtime.h"

#include <cstdlib>
#include <string_view>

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

// The verdict from the runtime's answer alone.
DeviceVerdict runtime_verdict() {
  using Outcome = DeviceVerdict::Outcome;
  int count = 0;
  const cudaError_t status = cudaGetDeviceCount(&count);
  cudaGetLastError();  // the answer is kept here, not left as the tests' last error
  if (status == cudaSuccess) {
    if (count > 0) return {};
    return {Outcome::skip, "no CUDA device: cudaGetDeviceCount gives 0 devices"};
  }
  const std::string answer = std::string(": cudaGetDeviceCount gives ") + cudaGetErrorName(status);
  if (status == cudaErrorInsufficientDriver)
    return {Outcome::skip, without_driver_reason() + answer};
  if (status == cudaErrorNoDevice) return {Outcome::skip, "no CUDA device" + answer};
  return {Outcome::fail, "the CUDA runtime cannot use this machine's GPU" + answer + " (" +
                             cudaGetErrorString(status) + ")"};
}

bool gpu_required() {
  const char* value = std::getenv("OCC_REQUIRE_GPU");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

DeviceVerdict device_verdict() {
  DeviceVerdict verdict = runtime_verdict();
  if (verdict.outcome == DeviceVerdict::Outcome::skip && gpu_required())
    return {DeviceVerdict::Outcome::fail,
            "OCC_REQUIRE_GPU=1 asks for a GPU, but: " + verdict.reason};
  return verdict;
}

}  // namespace test_support
