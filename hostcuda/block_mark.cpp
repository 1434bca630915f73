// The mark of a thread that runs a block body, and the refusal of the calls that would wait
// there for their own launch.
#include "hostcuda/detail/block_mark.h"

#include "hostcuda/detail/errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace hostcuda {
namespace {

constinit thread_local bool running_block = false;

std::atomic<bool> refusal_said{false};

void say_refusal(const char* call) {
  const char* const verbose = std::getenv("HOSTCUDA_VERBOSE");
  if (verbose == nullptr || *verbose == '\0') return;
  if (refusal_said.exchange(true, std::memory_order_relaxed)) return;
  std::fprintf(stderr,
               "hostcuda: %s was called from a kernel's block body, where it would wait for its "
               "own launch; refused with cudaErrorNotPermitted (later refusals are not said)\n",
               call);
}

}  // namespace

RunningBlock::RunningBlock() : was_running_(running_block) { running_block = true; }

RunningBlock::~RunningBlock() { running_block = was_running_; }

cudaError_t refuse_inside_block(const char* call) {
  if (!running_block) return cudaSuccess;
  say_refusal(call);
  return record_error(cudaErrorNotPermitted);
}

}  // namespace hostcuda
