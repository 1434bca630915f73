// The runtime of the GPU libraries' tests, by the CUDA runtime's names: the toolkit's CUDA
// runtime in the CUDA build (OCC_TEST_CUDA_RUNTIME), the host stand-in otherwise. The tests
// are compiled by the host compiler on both backends and allocate, copy and synchronise
// through the same runtime as the libraries they call.
//
// Whether a device test runs: it is skipped only where no GPU can run it, that is without a
// driver (cudaErrorInsufficientDriver, which is also a driver older than the runtime) or
// without a device (cudaErrorNoDevice, or no device counted). Any other error of the runtime
// fails the test with the runtime's message: a GPU that is there but unusable, after a driver
// update say, must not pass as skipped. With OCC_REQUIRE_GPU=1 in the environment every such
// skip is a failure too, for runs on a GPU node that must have run every device test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#if OCC_TEST_CUDA_RUNTIME
#include <cuda_runtime.h>
#else
#include "gpu/gpu.h"
// The error codes that the tests expect, besides the names that gpu.h brings into scope.
using hostcuda::cudaErrorInvalidConfiguration;
using hostcuda::cudaErrorInvalidDevice;
using hostcuda::cudaErrorInvalidValue;
#endif

namespace test_support {

// What becomes of a device test here: it runs, is skipped, or fails; with the reason, in one
// line, for the latter two.
struct DeviceVerdict {
  enum class Outcome { run, skip, fail };
  Outcome outcome = Outcome::run;
  std::string reason;
};

#if OCC_TEST_CUDA_RUNTIME
DeviceVerdict device_verdict();
#else
// The host stand-in runs every launch, with or without devices in its table.
inline DeviceVerdict device_verdict() { return {}; }
#endif

// Whether the runtime has a device to run kernels on (the tests of what the libraries do
// without one run where it has none).
inline bool device_usable() { return device_verdict().outcome == DeviceVerdict::Outcome::run; }

// Device memory holding a copy of `host`, through the tests' runtime (a failed allocation or
// copy is a test failure); released with cudaFree.
template <typename T>
T* device_copy(std::span<const T> host) {
  void* device = nullptr;
  EXPECT_EQ(cudaMalloc(&device, host.size_bytes()), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(device, host.data(), host.size_bytes(), cudaMemcpyHostToDevice),
            cudaSuccess);
  return static_cast<T*>(device);
}

// The `count` elements at `device`, copied to the host once every queued kernel has run.
template <typename T>
std::vector<T> host_copy(const T* device, std::size_t count) {
  std::vector<T> host(count);
  EXPECT_EQ(cudaMemcpy(host.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost),
            cudaSuccess);
  return host;
}

}  // namespace test_support

// At the start of a device test's body or its fixture's SetUp: skips or fails the test, and
// returns from the function, as device_verdict() says.
#define OCC_TEST_REQUIRE_GPU()                                                      \
  do {                                                                              \
    const test_support::DeviceVerdict occ_verdict = test_support::device_verdict(); \
    if (occ_verdict.outcome == test_support::DeviceVerdict::Outcome::fail)          \
      FAIL() << occ_verdict.reason;                                                 \
    if (occ_verdict.outcome == test_support::DeviceVerdict::Outcome::skip)          \
      GTEST_SKIP() << occ_verdict.reason;                                           \
  } while (false)
