// Portability header of the GPU libraries: the same sources compile under nvcc against the
// CUDA runtime, and under g++ against our host stand-in for it.
//
//  GPU_HOST_DEVICE, GPU_DEVICE, GPU_KERNEL
//                   the function-space qualifiers of gpu_qualifiers.h
//  GPU_EXPORT       an exported C function of a shared library: a plain, unmangled symbol
//                   that the library's symbol list keeps visible
//  gpu::launch<kernel>(grid, block, args...)
//                   runs `kernel` on the default stream with no dynamic shared memory and
//                   returns the launch's status (cudaSuccess, or why the launch was refused).
//                   Under nvcc the kernel is queued and not waited for. On the host the
//                   stand-in runs every thread of the grid before it returns, one thread of a
//                   block after another, unless the kernel offers a host form for a whole
//                   block (gpu::host_block_form below), and checks first the device memory
//                   that the kernel declares it touches (gpu::host_touched_memory below).
//  gpu::record_invalid_value()
//                   leaves the runtime's invalid-value error as the calling thread's last
//                   error and returns it, for a call that refuses its arguments itself
//  GPU_HOST_BACKEND 1 when compiling for the host stand-in, else 0
//
// A refused configuration runs nothing on either backend; the launch reports nothing, and
// the runtime's last error tells what happened. On the host backend the stand-in's runtime
// names (namespace hostcuda) are brought into scope one by one, so that the same source
// reads the same on both backends.
#pragma once

#include "hostcuda/gpu_qualifiers.h"

#define GPU_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(__CUDACC__)

#include <cuda_runtime.h>

#define GPU_HOST_BACKEND 0

namespace gpu {

template <auto Kernel, typename... Args>
cudaError_t launch(dim3 grid, dim3 block, Args... args) {
  void* arguments[] = {static_cast<void*>(&args)...};
  return cudaLaunchKernel(reinterpret_cast<const void*>(Kernel), grid, block, arguments, 0, 0);
}

}  // namespace gpu

#else

#include "hostcuda/hostcuda.h"

#define GPU_HOST_BACKEND 1

using hostcuda::blockDim;
using hostcuda::blockIdx;
using hostcuda::cudaDevAttrClockRate;
using hostcuda::cudaDevAttrComputeCapabilityMajor;
using hostcuda::cudaDevAttrComputeCapabilityMinor;
using hostcuda::cudaDevAttrMultiProcessorCount;
using hostcuda::cudaDeviceAttr;
using hostcuda::cudaDeviceGetAttribute;
using hostcuda::cudaDeviceProp;
using hostcuda::cudaDeviceSynchronize;
using hostcuda::cudaError_t;
using hostcuda::cudaFree;
using hostcuda::cudaGetDevice;
using hostcuda::cudaGetDeviceCount;
using hostcuda::cudaGetDeviceProperties;
using hostcuda::cudaGetErrorString;
using hostcuda::cudaGetLastError;
using hostcuda::cudaMalloc;
using hostcuda::cudaMemcpy;
using hostcuda::cudaMemcpyDeviceToDevice;
using hostcuda::cudaMemcpyDeviceToHost;
using hostcuda::cudaMemcpyHostToDevice;
using hostcuda::cudaMemcpyKind;
using hostcuda::cudaMemset;
using hostcuda::cudaPeekAtLastError;
using hostcuda::cudaSetDevice;
using hostcuda::cudaSuccess;
using hostcuda::dim3;
using hostcuda::gridDim;
using hostcuda::threadIdx;
using hostcuda::uint3;

namespace gpu {

// A kernel may offer the host a form that runs all threads of one block at once, given the
// kernel's arguments and the built-ins of the block (blockIdx, blockDim, gridDim; threadIdx
// is not set). It must leave memory exactly as running the kernel's threads of that block one
// after another does. A kernel offers one by specialising this template with a static
// function `run` of the kernel's parameters; the device keeps the plain per-thread kernel.
template <auto Kernel>
struct host_block_form {};

template <auto Kernel>
concept has_host_block_form = requires {
  &host_block_form<Kernel>::run;
};

// A kernel may declare the device memory that a launch of it touches, so that the stand-in
// refuses a launch outside the live allocations with the illegal-address error before it runs
// anything, as a device would fault on it. A kernel declares it by specialising this template
// with a static function `of` of the kernel's parameters that returns a container of
// hostcuda::DeviceRange (for example a std::array).
template <auto Kernel>
struct host_touched_memory {};

template <auto Kernel>
concept declares_touched_memory = requires {
  &host_touched_memory<Kernel>::of;
};

template <auto Kernel, typename... Args>
cudaError_t launch(dim3 grid, dim3 block, Args... args) {
  const auto run_block = [&] {
    if constexpr (has_host_block_form<Kernel>) {
      host_block_form<Kernel>::run(args...);
    } else {
      hostcuda::for_each_thread_of_block([&] { Kernel(args...); });
    }
  };
  if constexpr (declares_touched_memory<Kernel>) {
    const auto touched = host_touched_memory<Kernel>::of(args...);
    return hostcuda::launch_blocks(grid, block, run_block, touched);
  } else {
    return hostcuda::launch_blocks(grid, block, run_block);
  }
}

}  // namespace gpu

#endif

namespace gpu {

// The runtime's own answer to an allocation with nowhere to store its pointer is the
// invalid-value error, recorded as the last error; without a device it is the no-device error.
inline cudaError_t record_invalid_value() { return cudaMalloc(static_cast<void**>(nullptr), 1); }

}  // namespace gpu
