// What the launches need to know of the live allocations.
#pragma once

#include <cstddef>

namespace hostcuda {

// Whether [start, start + size) lies within one live allocation of cudaMalloc.
bool is_device_range(const void* start, std::size_t size);

}  // namespace hostcuda
