// What the rest of the stand-in needs to know of its device table.
#pragma once

#include "hostcuda/hostcuda.h"

namespace hostcuda {

// cudaSuccess when the table lists a device; otherwise the no-device error, recorded as the
// last error, which every call that needs a device then returns.
cudaError_t require_device();

}  // namespace hostcuda
