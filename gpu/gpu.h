// One kernel source for a GPU and for the host stand-in of the CUDA runtime.
//
// A source that includes this header compiles under nvcc against the CUDA runtime, and under a
// C++ compiler against occtools' host stand-in for it (libhostcuda, <hostcuda/hostcuda.h>).
// libgpurng, libdevsel and libdevmem are built from their sources this way, and users' own
// kernels may be too: a kernel written once against this header and <gpurng/saru.h> runs on a
// GPU and on the stand-in with the same results, within the rules below.
//
// What it gives, on both backends:
//  OCC_HOST_DEVICE, OCC_DEVICE, OCC_KERNEL
//                   the function-space qualifiers of <gpu/gpu_qualifiers.h>: a function for
//                   host and device code alike, one for device code (plain host code on the
//                   stand-in), and a kernel
//  OCC_HOST_BACKEND 1 when compiling for the host stand-in, else 0
//  gpu::launch<kernel>(grid, block, args...)
//                   runs kernel(args...) on a grid of `grid` blocks of `block` threads, on the
//                   default stream, with no dynamic shared memory, and returns the launch's
//                   status: cudaSuccess, or why it was refused, which is also left as the last
//                   error. Under nvcc the kernel is queued and not waited for, so synchronise
//                   (cudaDeviceSynchronize) before the host reads what it writes. On the
//                   stand-in every thread of the grid has run when it returns. A
//                   configuration that the runtime refuses (an extent of 0, more than 1024
//                   threads per block, more than 2^31 - 1 blocks along x) runs nothing on
//                   either backend. Each argument is converted to its parameter's type, as a
//                   call of the kernel converts it, before the launch: an int given for a
//                   std::int64_t or a double parameter arrives as that type on both backends.
//                   A call with more or fewer arguments than the kernel has parameters, or
//                   with an argument that does not convert implicitly, does not compile. On the
//                   stand-in a kernel may also declare the device memory that it touches
//                   (gpu::host_touched_memory below): memory outside the live allocations then runs
//                   nothing and gives the illegal-address error, as a device would fault on it.
//  the runtime's names that our libraries and their callers use: dim3, the built-ins blockIdx,
//                   blockDim, threadIdx and gridDim, cudaMalloc, cudaFree, cudaMemcpy and its
//                   directions, cudaMemset, cudaDeviceSynchronize, cudaGetLastError,
//                   cudaPeekAtLastError, cudaGetErrorString, cudaError_t and cudaSuccess,
//                   cudaSetDevice, cudaGetDevice and the device queries. Under nvcc they are the
//                   toolkit's (<cuda_runtime.h>); on the stand-in, those of namespace hostcuda,
//                   brought into scope one by one.
//
// A kernel gives the same results on both backends when
//  - it touches nothing but its arguments, device memory and the four built-ins: no shared
//    memory, barriers, warp functions or atomic operations, which the stand-in does not offer;
//  - no thread reads what another thread of the same launch writes: a device runs the threads
//    at once, while the stand-in runs the threads of a block one after another and the blocks
//    on a pool of host threads;
//  - its floating-point results round the same way on both. The operations + - * / and sqrt
//    are correctly rounded on both, but nvcc fuses a product and a sum into one operation with
//    one rounding wherever it can (unless the source is compiled with -fmad=false), and the
//    device's exp, log, pow and the like are not the host library's. Saru's draws
//    (<gpurng/saru.h>) are the same bit for bit on both, under any floating-point flags
//    (-ffast-math, nvcc's --use_fast_math and the like).
// On the cuda backend include this header only from sources that nvcc compiles: compiled by
// another compiler it expects the stand-in, which that backend does not install.
//
// Each backend's definitions sit in an inline namespace of their own (gpu::cuda_runtime,
// gpu::host_runtime), so that objects compiled for different backends cannot be linked into
// one program by mistake: the link fails on the missing names instead of keeping one body.
#pragma once

#include "gpu/gpu_qualifiers.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace gpu {
namespace launch_arguments {

// The parameter types of a kernel, as a tuple of the objects that a launch passes it.
template <typename Kernel>
struct parameters_of;

template <typename... Parameters>
struct parameters_of<void (*)(Parameters...)> {
  using type = std::tuple<std::remove_cvref_t<Parameters>...>;
};

template <typename... Parameters>
struct parameters_of<void (*)(Parameters...) noexcept> : parameters_of<void (*)(Parameters...)> {};

template <auto Kernel>
using parameters_t = typename parameters_of<decltype(Kernel)>::type;

// The argument as its parameter's type, converted as a call converts it (copy-initialised).
template <typename Parameter>
Parameter as_parameter(Parameter argument) {
  return argument;
}

template <typename Parameters, typename... Args, std::size_t... I>
Parameters convert(std::index_sequence<I...>, Args&&... args) {
  return Parameters(as_parameter<std::tuple_element_t<I, Parameters>>(std::forward<Args>(args))...);
}

template <typename Parameters, typename... Args, std::size_t... I>
constexpr bool each_converts(std::index_sequence<I...>) {
  return (std::is_convertible_v<Args, std::tuple_element_t<I, Parameters>> && ...);
}

// The arguments of a launch of Kernel as the kernel's own parameter types, in a tuple; a wrong
// count or an argument that does not convert implicitly is refused here, at compile time.
template <auto Kernel, typename... Args>
parameters_t<Kernel> converted(Args&&... args) {
  using Parameters = parameters_t<Kernel>;
  constexpr std::size_t count = std::tuple_size_v<Parameters>;
  static_assert(sizeof...(Args) == count,
                "gpu::launch<kernel>: give as many arguments as the kernel has parameters");
  if constexpr (sizeof...(Args) == count) {
    static_assert(each_converts<Parameters, Args...>(std::make_index_sequence<count>()),
                  "gpu::launch<kernel>: an argument does not convert implicitly to the type of "
                  "its kernel parameter");
    return convert<Parameters>(std::make_index_sequence<count>(), std::forward<Args>(args)...);
  } else {
    return Parameters();
  }
}

}  // namespace launch_arguments
}  // namespace gpu

#if defined(__CUDACC__)

#include <cuda_runtime.h>

#define OCC_HOST_BACKEND 0

namespace gpu {
inline namespace cuda_runtime {

// The runtime copies each parameter from the address given for it, reading the size of the
// kernel's own parameter: so the addresses are those of objects of the parameters' types.
template <auto Kernel, typename... Args>
cudaError_t launch(dim3 grid, dim3 block, Args&&... args) {
  auto parameters = launch_arguments::converted<Kernel>(std::forward<Args>(args)...);
  return std::apply(
      [&](auto&... parameter) {
        void* arguments[] = {static_cast<void*>(&parameter)..., nullptr};
        return cudaLaunchKernel(reinterpret_cast<const void*>(Kernel), grid, block, arguments, 0,
                                0);
      },
      parameters);
}

}  // namespace cuda_runtime
}  // namespace gpu

#else

#include "hostcuda/hostcuda.h"

#define OCC_HOST_BACKEND 1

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
inline namespace host_runtime {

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

// The launch of Kernel with arguments of its parameters' own types.
template <auto Kernel, typename... Parameters>
cudaError_t launch_converted(dim3 grid, dim3 block, const Parameters&... args) {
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

template <auto Kernel, typename... Args>
cudaError_t launch(dim3 grid, dim3 block, Args&&... args) {
  return std::apply(
      [&](const auto&... parameters) {
        return launch_converted<Kernel>(grid, block, parameters...);
      },
      launch_arguments::converted<Kernel>(std::forward<Args>(args)...));
}

}  // namespace host_runtime
}  // namespace gpu

#endif
