/*
 * Runs the generators on the device and brings each batch of doubles to the host. The constructor
 * allocates the records and both output arrays once, and next reuses them, with the records
 * carrying the streams' positions between calls. A runtime failure in either ends the process.
 */
#include "tools/device_draws.h"

#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"

namespace device_draws {
namespace {

// The runtime's failures leave no stream to write: report the call and end the process.
void require(cudaError_t status, const char* call) {
  if (status == cudaSuccess) return;
  std::fprintf(stderr, "%s failed with runtime status %d\n", call, static_cast<int>(status));
  std::exit(1);
}

}  // namespace

// The factors are widened before they are multiplied: 65536 generators with 65536 draws would
// overflow 32 bits.
DeviceDraws::DeviceDraws(std::int32_t count, std::int32_t seed, std::int32_t draws)
    : count_(count),
      draws_(draws),
      states_(init_saru(count, seed)),
      host_out_(static_cast<std::size_t>(count) * static_cast<std::size_t>(draws)) {
  if (states_ == nullptr) {
    std::fprintf(stderr, "init_saru could not allocate %d generator records\n", count);
    std::exit(1);
  }
  require(cudaMalloc(reinterpret_cast<void**>(&device_out_), host_out_.size() * sizeof(double)),
          "cudaMalloc of the output array");
}

DeviceDraws::~DeviceDraws() {
  cudaFree(device_out_);
  finalize_saru(states_);
}

std::span<const double> DeviceDraws::next() {
  gen_rand_saru_c2050(states_, device_out_, count_, draws_);
  // Waiting here makes an error of the device work show up under this call's name, before the copy
  // reads the array.
  require(cudaDeviceSynchronize(), "cudaDeviceSynchronize after gen_rand_saru_c2050");
  require(cudaMemcpy(host_out_.data(), device_out_, host_out_.size() * sizeof(double),
                     cudaMemcpyDeviceToHost),
          "cudaMemcpy of the output array");
  return host_out_;
}

}  // namespace device_draws
