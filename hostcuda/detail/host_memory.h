// How much memory the host can provide now.
#pragma once

#include <cstdint>

namespace hostcuda {

// The bytes that the host can back at this moment: the smaller of what the system reports
// available (MemAvailable) and what the memory limit of the process's control group still
// leaves; the largest value when neither can be read.
std::uint64_t available_host_memory();

}  // namespace hostcuda
