// The runtime of the GPU libraries' tests, by the CUDA runtime's names: the toolkit's CUDA
// runtime in the CUDA build (OCC_TEST_CUDA_RUNTIME), the host stand-in otherwise. The tests
// are compiled by the host compiler on both backends and allocate, copy and synchronise
// through the same runtime as the libraries they call.
#pragma once

#include <optional>
#include <string>

#if OCC_TEST_CUDA_RUNTIME
#include <cuda_runtime.h>
#else
#include "gpu/gpu.h"
// The error codes that the tests expect, besides the names that gpu.h brings into scope.
using hostcuda::cudaErrorInvalidConfiguration;
#endif

namespace test_support {

#if OCC_TEST_CUDA_RUNTIME
// Why kernels cannot run here, in one line (no driver, a driver older than the runtime, no
// device), or no value when the runtime has a device to run them on.
std::optional<std::string> why_no_device();
#else
// The host stand-in runs every launch, with or without devices in its table.
inline std::optional<std::string> why_no_device() { return std::nullopt; }
#endif

}  // namespace test_support
