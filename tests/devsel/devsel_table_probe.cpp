// Prints what the stand-in's device table answers: the count and its status, every device's
// properties and attributes, and the answers for the ordinals just past either end.
#include <cstdio>
#include <cstring>

#include "gpu/gpu.h"

namespace {

void print_count(int count, cudaError_t status) {
  std::printf("count %d status %d\n", count, static_cast<int>(status));
}

void print_device(int device) {
  cudaDeviceProp prop{};
  cudaGetDeviceProperties(&prop, device);
  int major = 0, minor = 0, multiprocessors = 0, clock_khz = 0;
  cudaDeviceGetAttribute(&major, cudaDevAttrComputeCapabilityMajor, device);
  cudaDeviceGetAttribute(&minor, cudaDevAttrComputeCapabilityMinor, device);
  cudaDeviceGetAttribute(&multiprocessors, cudaDevAttrMultiProcessorCount, device);
  cudaDeviceGetAttribute(&clock_khz, cudaDevAttrClockRate, device);
  std::printf(
      "device %d: \"%s\" %d.%d, %d multiprocessors, %d kHz; attributes %d.%d, %d "
      "multiprocessors, %d kHz\n",
      device, prop.name, prop.major, prop.minor, prop.multiProcessorCount, prop.clockRate, major,
      minor, multiprocessors, clock_khz);
}

// A query for a device that does not exist must fail and leave what it was given untouched.
void print_missing(int device) {
  cudaDeviceProp prop{};
  std::strcpy(prop.name, "before");
  prop.major = 7;
  const cudaDeviceProp before = prop;
  const cudaError_t prop_status = cudaGetDeviceProperties(&prop, device);
  int value = 42;
  const cudaError_t attr_status = cudaDeviceGetAttribute(&value, cudaDevAttrClockRate, device);
  std::printf("ordinal %d: properties status %d, record %s; attribute status %d, value %s\n",
              device, static_cast<int>(prop_status),
              std::memcmp(&prop, &before, sizeof prop) == 0 ? "untouched" : "changed",
              static_cast<int>(attr_status), value == 42 ? "untouched" : "changed");
}

}  // namespace

int main() {
  int count = -1;
  const cudaError_t status = cudaGetDeviceCount(&count);
  print_count(count, status);
  for (int device = 0; device < count; ++device) print_device(device);
  print_missing(count);
  print_missing(-1);
  return 0;
}
