// The host stand-in for the subset of the CUDA runtime that our GPU libraries use.
// Names are the runtime's, inside namespace hostcuda, so that a program can never confuse
// these symbols with those of the toolkit's own library.
#pragma once

#include <cstddef>

namespace hostcuda {

// Error codes of the stand-in's own.
enum cudaError_t {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 3,
  cudaErrorInvalidDevice = 4,
  cudaErrorNoDevice = 5,
  cudaErrorInvalidDevicePointer = 6,
};

// Device properties: the fields our libraries read.
struct cudaDeviceProp {
  char name[256];
  int major;
  int minor;
  int clockRate;  // kHz
  int multiProcessorCount;
};

enum cudaDeviceAttr {
  cudaDevAttrClockRate,
  cudaDevAttrMultiProcessorCount,
  cudaDevAttrComputeCapabilityMajor,
  cudaDevAttrComputeCapabilityMinor,
};

// The device table: by default one emulated device, the host CPU (capability 9999.9999);
// HOSTCUDA_DEVICES="major.minor,multiprocessors,clock_khz,name;..." replaces it.
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);

}  // namespace hostcuda
