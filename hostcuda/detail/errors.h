// The stand-in's last-error state, kept per host thread as the runtime keeps it.
#pragma once

#include "hostcuda/hostcuda.h"

namespace hostcuda {

// Records `error` as this thread's last error unless it is cudaSuccess, and returns it, so
// that a failing call can end with `return record_error(...)`.
cudaError_t record_error(cudaError_t error);

}  // namespace hostcuda
