// What only the sources of occtools' own GPU libraries use (never installed).
//
//  OCC_EXPORT  marks an exported C function of a shared library: a plain, unmangled symbol
//              that the library's symbol list keeps visible
//  gpu::detail::record_invalid_value()
//              leaves the runtime's invalid-value error as the calling thread's last error
//              and returns it, for a call that refuses its arguments itself
#pragma once

#include "gpu/gpu.h"

#define OCC_EXPORT extern "C" __attribute__((visibility("default")))

namespace gpu::detail {
#if OCC_HOST_BACKEND
inline namespace host_runtime {
#else
inline namespace cuda_runtime {
#endif

// The runtime's own answer to an allocation with nowhere to store its pointer is the
// invalid-value error, recorded as the last error; without a device it is the no-device error.
inline cudaError_t record_invalid_value() { return cudaMalloc(static_cast<void**>(nullptr), 1); }

}  // namespace host_runtime or cuda_runtime
}  // namespace gpu::detail
