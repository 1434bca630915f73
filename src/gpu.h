// Portability header of the GPU libraries: the same sources compile under nvcc against the
// CUDA runtime, and under g++ against our host stand-in for it.
#pragma once

#if defined(__CUDACC__)
#include <cuda_runtime.h>
#else
#include "hostcuda/hostcuda.h"
using namespace hostcuda;
#endif
