// A definition of the CUDA runtime's cudaLaunchKernel for tests of launches without a device.
// Linked into a test program ahead of the shared runtime, it records each launch: the kernel,
// its shape, and the bytes at each argument's address, as many as the test says the kernel's
// parameter takes, which are the bytes that the runtime would copy for it. It reports success.
#pragma once

#include <cuda_runtime.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace launch_record {

struct Launch {
  const void* kernel = nullptr;
  dim3 grid;
  dim3 block;
  std::vector<std::vector<std::byte>> arguments;  // the bytes of each, in parameter order

  // Argument i read as T, which must be as large as the size expected for it.
  template <typename T>
  T argument(std::size_t i) const {
    T value;
    std::memcpy(&value, arguments.at(i).data(), sizeof(T));
    return value;
  }
};

// The sizes of the next launches' parameters, in order: what the recording copies.
void expect_parameter_sizes(std::vector<std::size_t> sizes);

// The latest launch.
const Launch& last();

}  // namespace launch_record
