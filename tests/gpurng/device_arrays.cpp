/*
 * Owns device memory for the length of a test: constructors allocate or seed it, destructors
 * release it, and the read-back methods return host vectors that outlive it.
 */
#include "tests/gpurng/device_arrays.h"

#include <gtest/gtest.h>

#include <bit>

#include "tests/support/gpu_runtime.h"

namespace gpurng_test {

using test_support::host_copy;

DeviceDoubles::DeviceDoubles(std::size_t count) : count_(count) {
  EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&data_), count * sizeof(double)), cudaSuccess);
  // Gives every element a known pattern, so that one no kernel wrote can be told from a draw.
  const std::vector<double> unwritten(count, std::bit_cast<double>(unwritten_bits));
  cudaMemcpy(data_, unwritten.data(), count * sizeof(double), cudaMemcpyHostToDevice);
}

DeviceDoubles::~DeviceDoubles() { cudaFree(data_); }

std::vector<std::uint64_t> DeviceDoubles::bits() const {
  std::vector<std::uint64_t> result;
  result.reserve(count_);
  // Compared as integers, since the marker is a NaN, which as a double is unequal even to itself.
  for (const double value : host_copy(data_, count_))
    result.push_back(std::bit_cast<std::uint64_t>(value));
  return result;
}

Generators::Generators(std::int32_t count, std::int32_t seed)
    : count_(count), states_(init_saru(count, seed)) {
  EXPECT_NE(states_, nullptr);
}

Generators::Generators(std::int32_t first, std::int32_t count, std::int32_t seed)
    : count_(count), states_(init_saru_from(first, count, seed)) {
  EXPECT_NE(states_, nullptr);
}

Generators::~Generators() { finalize_saru(states_); }

std::vector<Saru> Generators::records() const {
  // Kernels run asynchronously and advance these records, so the copy must follow their
  // completion.
  cudaDeviceSynchronize();
  return host_copy(states_, static_cast<std::size_t>(count_));
}

}  // namespace gpurng_test
