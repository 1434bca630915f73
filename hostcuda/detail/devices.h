// What the rest of the stand-in needs to know of its device table.
#pragma once

#include "hostcuda/hostcuda.h"

#include <cstddef>

namespace hostcuda {

// cudaSuccess when the table lists a device; otherwise the no-device error, recorded as the
// last error, which every call that needs a device then returns.
cudaError_t require_device();

// The number of devices in the table.
std::size_t device_count();

// The ordinal of this host thread's current device, always within the table when it lists a
// device.
int current_device_ordinal();

}  // namespace hostcuda
