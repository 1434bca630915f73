// Kernel launches: the runtime's configuration checks, then every block of the grid on the
// worker pool, with the built-ins set for the block, while the launch holds its device's
// default stream.
#include "hostcuda/detail/block_mark.h"
#include "hostcuda/detail/devices.h"
#include "hostcuda/detail/errors.h"
#include "hostcuda/hostcuda.h"
#include "hostcuda/detail/memory.h"
#include "hostcuda/detail/streams.h"
#include "hostcuda/detail/worker_pool.h"

#include <cstdint>
#include <mutex>

namespace hostcuda {

constinit thread_local uint3 threadIdx{0, 0, 0};
constinit thread_local uint3 blockIdx{0, 0, 0};
constinit thread_local dim3 blockDim{1, 1, 1};
constinit thread_local dim3 gridDim{1, 1, 1};

namespace {

// The runtime's limits of a launch configuration.
constexpr dim3 max_block{1024, 1024, 64};
constexpr dim3 max_grid{2147483647u, 65535, 65535};

bool within(dim3 extent, dim3 limit) {
  return extent.x >= 1 && extent.y >= 1 && extent.z >= 1 && extent.x <= limit.x &&
         extent.y <= limit.y && extent.z <= limit.z;
}

std::uint64_t volume(dim3 extent) {
  return std::uint64_t{extent.x} * std::uint64_t{extent.y} * std::uint64_t{extent.z};
}

bool valid_configuration(dim3 grid, dim3 block) {
  return within(grid, max_grid) && within(block, max_block) &&
         volume(block) <= max_threads_per_block;
}

bool all_within_allocations(std::span<const DeviceRange> ranges) {
  for (const DeviceRange& range : ranges)
    if (range.bytes != 0 && !is_device_range(range.start, range.bytes)) return false;
  return true;
}

struct Launch {
  dim3 grid;
  dim3 block;
  BlockBody run_block;
  const void* context;
};

// Task `index` of a launch is the block of that linear number, x fastest.
void run_block_task(const void* context, std::uint64_t index) {
  const Launch& launch = *static_cast<const Launch*>(context);
  const std::uint64_t x_extent = launch.grid.x;
  const std::uint64_t xy_extent = x_extent * launch.grid.y;
  blockIdx = uint3{static_cast<unsigned int>(index % x_extent),
                   static_cast<unsigned int>(index % xy_extent / x_extent),
                   static_cast<unsigned int>(index / xy_extent)};
  blockDim = launch.block;
  gridDim = launch.grid;
  const RunningBlock running;
  launch.run_block(launch.context);
}

// Launches of the same block body over the same grid and block extents are one kind of job.
std::uint64_t kind_of(const Launch& launch) {
  std::uint64_t kind = reinterpret_cast<std::uintptr_t>(launch.run_block);
  for (const std::uint64_t extent : {volume(launch.grid), volume(launch.block)}) {
    kind = (kind ^ extent) * 0x100000001B3u;
  }
  return kind;
}

}  // namespace

cudaError_t launch_blocks(dim3 grid, dim3 block, BlockBody run_block, const void* context,
                          std::span<const DeviceRange> touched) {
  if (const cudaError_t status = refuse_inside_block("a launch"); status != cudaSuccess)
    return status;
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  if (!valid_configuration(grid, block)) return record_error(cudaErrorInvalidConfiguration);
  if (run_block == nullptr) return record_error(cudaErrorInvalidValue);
  // Held from the check of the ranges on, so that no cudaFree can release them meanwhile.
  const std::lock_guard in_stream_order(current_stream());
  if (!all_within_allocations(touched)) return record_error(cudaErrorIllegalAddress);
  const Launch launch{grid, block, run_block, context};
  run_on_shared_pool(volume(grid), run_block_task, &launch, kind_of(launch));
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  if (const cudaError_t status = refuse_inside_block("cudaDeviceSynchronize");
      status != cudaSuccess)
    return status;
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  const std::lock_guard after_launches(current_stream());
  return cudaSuccess;
}

}  // namespace hostcuda
