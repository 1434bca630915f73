// Portability header of the GPU libraries: the same sources compile under nvcc against the
// CUDA runtime, and under g++ against our host stand-in for it.
//
//  GPU_HOST_DEVICE, GPU_DEVICE, GPU_KERNEL
//                   the function-space qualifiers of gpu_qualifiers.h
//  GPU_EXPORT       an exported C function of a shared library: a plain, unmangled symbol
//                   that the library's symbol list keeps visible
//  gpu::launch<kernel>(grid, block, args...)
//                   runs `kernel` on the default stream with no dynamic shared memory.
//                   Under nvcc it is the toolchain's launch, queued and not waited for. On the
//                   host the stand-in runs every thread of the grid before it returns, one
//                   thread of a block after another, unless the kernel offers a host form
//                   for a whole block (gpu::host_block_form below).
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
void launch(dim3 grid, dim3 block, Args... args) {
  Kernel<<<grid, block, 0, 0>>>(args...);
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

template <auto Kernel, typename... Args>
void launch(dim3 grid, dim3 block, Args... args) {
  const auto run_block = [&] {
    if constexpr (has_host_block_form<Kernel>) {
      host_block_form<Kernel>::run(args...);
    } else {
      hostcuda::for_each_thread_of_block([&] { Kernel(args...); });
    }
  };
  hostcuda::launch_blocks(grid, block, run_block);
}

}  // namespace gpu

#endif
