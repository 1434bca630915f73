// The last error of each host thread and the texts of the error codes.
#include "hostcuda/detail/errors.h"

namespace hostcuda {
namespace {

// Failing calls pass their code through record_error into this thread's last_error, which
// cudaPeekAtLastError reads and cudaGetLastError reads and resets. Being thread_local, it needs no
// lock.
constinit thread_local cudaError_t last_error = cudaSuccess;

}  // namespace

cudaError_t record_error(cudaError_t error) {
  // Success leaves an earlier error in place until cudaGetLastError clears it or a newer error
  // replaces it.
  if (error != cudaSuccess) last_error = error;
  return error;
}

cudaError_t cudaGetLastError() {
  const cudaError_t error = last_error;
  last_error = cudaSuccess;
  return error;
}

cudaError_t cudaPeekAtLastError() { return last_error; }

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorNotPermitted: return "operation not permitted";
  }
  // The switch has no default, so a value matching no enumerator ends here.
  return "unrecognized error code";
}

}  // namespace hostcuda
