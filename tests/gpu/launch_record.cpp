// The recording cudaLaunchKernel of launch_record.h.
#include "tests/gpu/launch_record.h"

#include <utility>

namespace launch_record {

namespace {

// Stays in force for every later launch until replaced; while it is empty, a launch records no
// argument bytes.
std::vector<std::size_t> parameter_sizes;
Launch latest;

}  // namespace

void expect_parameter_sizes(std::vector<std::size_t> sizes) { parameter_sizes = std::move(sizes); }

const Launch& last() { return latest; }

}  // namespace launch_record

extern "C" cudaError_t cudaLaunchKernel(const void* kernel, dim3 grid, dim3 block, void** arguments,
                                        std::size_t, cudaStream_t) {
  using launch_record::latest;
  // Replacing the whole record drops the previous launch's arguments, so the loop's appends start
  // again at index 0.
  latest = {kernel, grid, block, {}};
  for (std::size_t i = 0; i < launch_record::parameter_sizes.size(); ++i) {
    const auto* bytes = static_cast<const std::byte*>(arguments[i]);
    // With sizes {8, 4}, copies 8 bytes from arguments[0], then 4 from arguments[1].
    latest.arguments.emplace_back(bytes, bytes + launch_record::parameter_sizes[i]);
  }
  return cudaSuccess;
}
