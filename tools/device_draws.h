// One libgpurng record array and an output array for it: each call draws the next `draws`
// doubles of every generator and hands back a host copy in the library's own layout
// (draw k of generator i at element k * count + i).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gpurng/gpurng.h"

namespace device_draws {

class DeviceDraws {
 public:
  // Generators Saru(i, seed) for i = 0 .. count - 1, drawn `draws` at a time.
  DeviceDraws(std::int32_t count, std::int32_t seed, std::int32_t draws);
  ~DeviceDraws();
  DeviceDraws(const DeviceDraws&) = delete;
  DeviceDraws& operator=(const DeviceDraws&) = delete;

  // The next count * draws doubles, valid until the next call.
  std::span<const double> next();

 private:
  std::int32_t count_;
  std::int32_t draws_;
  Saru* states_;
  double* device_out_ = nullptr;
  std::vector<double> host_out_;
};

}  // namespace device_draws
