// The calls that wait for the running launches, made from a block body: each would wait for
// its own launch, so each is refused there with cudaErrorNotPermitted, and works again from
// the host once the launch has returned. Each case runs in a child process, which a deadlock
// would leave to the alarm; HOSTCUDA_THREADS=4, so that workers run blocks too.
#include "hostcuda/hostcuda.h"
#include "tests/hostcuda/child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace hostcuda;
using hostcuda_test::ChildResult;

constexpr unsigned int blocks = 64;

// Long enough that the launching thread shares the blocks with the workers.
void keep_busy() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Exit statuses of the child, one per way it can go wrong.
enum : int { setup_failed = 10, not_refused = 11, left_an_error = 12, broken_after = 13 };

// In the child: `call` from every block must be refused, and record the refusal as the last
// error of the thread that made it; `call` from the host must then work.
int refused_inside_and_working_after(const std::function<cudaError_t(void*)>& call) {
  void* memory = nullptr;
  if (cudaMalloc(&memory, 64) != cudaSuccess) return setup_failed;
  std::vector<cudaError_t> returned(blocks, cudaSuccess);
  std::vector<cudaError_t> recorded(blocks, cudaSuccess);
  const cudaError_t launched = launch_blocks(dim3(blocks), dim3(1), [&] {
    keep_busy();
    returned[blockIdx.x] = call(memory);
    recorded[blockIdx.x] = cudaGetLastError();
  });
  if (launched != cudaSuccess) return setup_failed;
  for (unsigned int b = 0; b < blocks; ++b) {
    if (returned[b] != cudaErrorNotPermitted) return not_refused;
    if (recorded[b] != cudaErrorNotPermitted) return left_an_error;
  }
  if (cudaGetLastError() != cudaSuccess) return left_an_error;
  if (call(memory) != cudaSuccess) return broken_after;
  return 0;
}

struct Call {
  const char* name;
  std::function<cudaError_t(void*)> call;
};

const Call calls[] = {
    {"cudaMemcpy",
     [](void* memory) {
       static char on_host[64];
       return cudaMemcpy(on_host, memory, sizeof on_host, cudaMemcpyDeviceToHost);
     }},
    {"cudaMemset", [](void* memory) { return cudaMemset(memory, 0, 64); }},
    {"cudaDeviceSynchronize", [](void*) { return cudaDeviceSynchronize(); }},
    {"cudaFree", [](void* memory) { return cudaFree(memory); }},
    {"a launch", [](void*) { return launch_blocks(dim3(2), dim3(1), [] {}); }},
};

TEST(HostcudaBlockCalls, WaitingCallsFromABlockBodyAreRefusedInsteadOfDeadlocking) {
  for (const Call& c : calls) {
    for (const bool verbose : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (verbose ? ", HOSTCUDA_VERBOSE set" : ""));
      const ChildResult result = hostcuda_test::run_in_child(
          [&] {
            if (verbose) {
              setenv("HOSTCUDA_VERBOSE", "1", 1);
            } else {
              unsetenv("HOSTCUDA_VERBOSE");
            }
            return refused_inside_and_working_after(c.call);
          },
          20);
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_status, 0);
      const std::string said = verbose ? "hostcuda: " + std::string(c.name) +
                                             " was called from a kernel's block body, where it "
                                             "would wait for its own launch; refused with "
                                             "cudaErrorNotPermitted (later refusals are not "
                                             "said)\n"
                                       : "";
      EXPECT_EQ(result.error_output, said);
    }
  }
}

}  // namespace
