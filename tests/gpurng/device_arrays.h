// Device memory for the tests of libgpurng, in the runtime that the library was built on: an
// output array whose elements start marked as unwritten, and the records of init_saru,
// released by finalize_saru. Both are read back as host copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpurng/gpurng.h"
#include "gpurng/saru.h"

namespace gpurng_test {

inline constexpr std::uint64_t unwritten_bits = 0x7FF8DEADBEEF0001;  // a NaN no draw produces

// An output array in device memory, every element marked unwritten.
class DeviceDoubles {
 public:
  explicit DeviceDoubles(std::size_t count);
  ~DeviceDoubles();
  DeviceDoubles(const DeviceDoubles&) = delete;
  DeviceDoubles& operator=(const DeviceDoubles&) = delete;

  double* get() const { return data_; }
  // The elements' bit patterns, copied to the host.
  std::vector<std::uint64_t> bits() const;

 private:
  std::size_t count_;
  double* data_ = nullptr;
};

// The records of init_saru (or of init_saru_from from `first` on), released by finalize_saru.
class Generators {
 public:
  Generators(std::int32_t count, std::int32_t seed);
  Generators(std::int32_t first, std::int32_t count, std::int32_t seed);
  ~Generators();
  Generators(const Generators&) = delete;
  Generators& operator=(const Generators&) = delete;

  Saru* get() const { return states_; }
  // The records once every queued kernel has run, copied to the host.
  std::vector<Saru> records() const;

 private:
  std::int32_t count_;
  Saru* states_;
};

}  // namespace gpurng_test
