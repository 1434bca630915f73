// Whether this thread is running a block body of a launch. The calls that wait for the running
// launches (cudaMemcpy, cudaMemset, cudaDeviceSynchronize, cudaFree) and a launch itself would
// wait there for the very launch that runs the body, and never return: they refuse instead.
#pragma once

#include "hostcuda/hostcuda.h"

namespace hostcuda {

// Marks this thread as running a block body from construction to destruction.
class RunningBlock {
 public:
  RunningBlock();
  ~RunningBlock();
  RunningBlock(const RunningBlock&) = delete;
  RunningBlock& operator=(const RunningBlock&) = delete;

 private:
  bool was_running_;
};

// cudaErrorNotPermitted, recorded as this thread's last error, when this thread runs a block
// body; cudaSuccess otherwise. The first refusal of the process is said on standard error,
// naming `call`, when HOSTCUDA_VERBOSE is set and not empty.
cudaError_t refuse_inside_block(const char* call);

}  // namespace hostcuda
