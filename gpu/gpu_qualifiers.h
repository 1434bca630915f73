// Function-space qualifiers of code shared by host and device, apart from any runtime: under
// nvcc they are the toolchain's, for any host compiler they are nothing. Code that computes
// only (<gpurng/saru.h>, the steppers of <gating/...>) includes this header alone, so that it
// compiles as plain C++ in a program of either backend; <gpu/gpu.h> adds the runtime and the
// launch helper.
//
//  OCC_HOST_DEVICE  a function for host and device code alike
//  OCC_DEVICE       a function for device code (plain host code when not compiled by nvcc)
//  OCC_KERNEL       a kernel
//
// Every name carries the OCC_ prefix, so that these never collide with another library's
// macros in a user's kernel.
#pragma once

#if defined(__CUDACC__)
#define OCC_HOST_DEVICE __host__ __device__
#define OCC_DEVICE __device__
#define OCC_KERNEL __global__
#else
#define OCC_HOST_DEVICE
#define OCC_DEVICE
#define OCC_KERNEL
#endif
