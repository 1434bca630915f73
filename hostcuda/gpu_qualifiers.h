// Function-space qualifiers of code shared by host and device, apart from any runtime: under
// nvcc they are the toolchain's, for any host compiler they are nothing. Code that computes
// only (saru.h) includes this header alone, so that it compiles as plain C++ in a program of
// either backend; gpu.h adds the runtime and the launch helper.
//
//  GPU_HOST_DEVICE  a function for host and device code alike
//  GPU_DEVICE       a function for device code (plain host code when not compiled by nvcc)
//  GPU_KERNEL       a kernel
#pragma once

#if defined(__CUDACC__)
#define GPU_HOST_DEVICE __host__ __device__
#define GPU_DEVICE __device__
#define GPU_KERNEL __global__
#else
#define GPU_HOST_DEVICE
#define GPU_DEVICE
#define GPU_KERNEL
#endif
