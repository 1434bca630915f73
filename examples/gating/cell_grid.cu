// The grid's device memory, and the launches that move its cells: compiled by nvcc on the cuda
// backend and as C++ against the host stand-in on the host backend.
#include "cell_grid.h"

#include <gpu/gpu.h>
#include <gpurng/saru.h>
#include <modules/error_codes.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "array_bytes.h"
#include "cell_step.h"

namespace gating {

namespace {

namespace codes = error_codes;

constexpr unsigned int threads_per_block = 256;
constexpr std::int64_t most_cells = std::numeric_limits<std::int32_t>::max();

std::int64_t cell_count(GridShape shape) {
  if (shape.nx < 1 || shape.ny < 1 || shape.nz < 1) return 0;
  return std::int64_t{shape.nx} * shape.ny * shape.nz;
}

bool valid_setting(GridShape shape, const Scheme& scheme, double dt) {
  const std::int64_t cells = cell_count(shape);
  return cells >= 1 && cells <= most_cells && scheme.states <= max_states && dt >= 0.0 &&
         std::isfinite(dt);
}

// Device memory for `count` elements of T, or a null pointer when their bytes do not fit or
// the runtime cannot allocate them.
template <typename T>
T* device_array(std::int64_t count) {
  const std::optional<std::size_t> bytes = array_bytes(count, sizeof(T));
  void* memory = nullptr;
  if (!bytes || cudaMalloc(&memory, *bytes) != cudaSuccess) return nullptr;
  return static_cast<T*>(memory);
}

// Launches the cell kernel for the scheme's state count, one instance per count from 1 to
// max_states.
template <typename Source, std::int32_t States = 1>
cudaError_t launch_cells(std::int32_t states, dim3 grid, dim3 block, const CellModel& model,
                         std::int64_t* rows, std::int32_t cells, std::int32_t steps,
                         Source source) {
  if constexpr (States < max_states) {
    if (states != States)
      return launch_cells<Source, States + 1>(states, grid, block, model, rows, cells, steps,
                                              source);
  }
  return gpu::launch<advance_cells<States, Source>>(grid, block, model, rows, cells, steps, source);
}

}  // namespace

const char* last_runtime_error() { return cudaGetErrorString(cudaGetLastError()); }

CellGrid::CellGrid(GridShape shape, std::int32_t channels, const Scheme& scheme, double dt,
                   std::int32_t seed, std::int32_t& status)
    : ranking_(channels, scheme.states, status) {
  if (status != codes::success) return;
  if (!valid_setting(shape, scheme, dt)) {
    status = codes::err_invalid_data_setting;
    return;
  }
  cells_ = static_cast<std::int32_t>(cell_count(shape));
  dt_ = dt;
  status =
      allocate_device_memory(channel_step(step_probabilities(scheme, dt), scheme.states), seed);
}

CellGrid::~CellGrid() {
  if (records_ != nullptr) finalize_saru(records_);
  cudaFree(draws_);
  cudaFree(step_);
  cudaFree(counts_);
  cudaFree(rows_);
}

// Every cell in row 1, the ranking's counts, the channels' step, and the records of init_saru.
std::int32_t CellGrid::allocate_device_memory(const ChannelStep& step, std::int32_t seed) {
  const std::vector<std::int64_t> first_rows(static_cast<std::size_t>(cells_), 1);
  const auto counts = ranking_.counts();
  rows_ = device_array<std::int64_t>(cells_);
  counts_ = device_array<std::int64_t>(static_cast<std::int64_t>(counts.size()));
  step_ = device_array<ChannelStep>(1);
  records_ = init_saru(cells_, seed);
  if (rows_ == nullptr || (counts_ == nullptr && !counts.empty()) || step_ == nullptr ||
      records_ == nullptr)
    return codes::err_cuda_allocate_mem;
  const bool copied =
      cudaMemcpy(rows_, first_rows.data(), first_rows.size() * sizeof(std::int64_t),
                 cudaMemcpyHostToDevice) == cudaSuccess &&
      cudaMemcpy(step_, &step, sizeof step, cudaMemcpyHostToDevice) == cudaSuccess &&
      (counts.empty() || cudaMemcpy(counts_, counts.data(), counts.size_bytes(),
                                    cudaMemcpyHostToDevice) == cudaSuccess);
  return copied ? codes::success : codes::err_cuda_allocate_mem;
}

std::int32_t CellGrid::set_scheme(const Scheme& scheme) {
  if (scheme.states != ranking_.states()) return codes::err_invalid_data_setting;
  const ChannelStep step = channel_step(step_probabilities(scheme, dt_), scheme.states);
  // Ordered after the launches queued before it, on the default stream.
  return cudaMemcpy(step_, &step, sizeof step, cudaMemcpyHostToDevice) == cudaSuccess
             ? codes::success
             : codes::err_cuda_execute;
}

// Device memory for at least `count` draws, kept for later calls.
std::int32_t CellGrid::reserve_draws(std::int64_t count) {
  if (count <= draws_held_) return codes::success;
  cudaFree(draws_);
  draws_ = device_array<double>(count);
  draws_held_ = draws_ == nullptr ? 0 : count;
  return draws_ == nullptr ? codes::err_cuda_allocate_mem : codes::success;
}

std::int32_t CellGrid::advance(std::int32_t steps, Drawing drawing) {
  const CellModel model{{counts_, ranking_.channels(), ranking_.states()}, step_};
  const dim3 grid((static_cast<unsigned int>(cells_) + threads_per_block - 1) / threads_per_block);
  const dim3 block(threads_per_block);
  const std::int32_t states = ranking_.states();
  if (drawing == Drawing::in_kernel) {
    launch_cells(states, grid, block, model, rows_, cells_, steps, RecordDraws{records_});
  } else {
    const std::int64_t draws_per_cell = std::int64_t{ranking_.channels()} * steps;
    if (draws_per_cell > std::numeric_limits<std::int32_t>::max())
      return codes::err_invalid_data_setting;
    const std::int32_t reserved = reserve_draws(draws_per_cell * cells_);
    if (reserved != codes::success) return reserved;
    gen_rand_saru_c2050(records_, draws_, cells_, static_cast<std::int32_t>(draws_per_cell));
    // The draw call reports a refused launch only as the last error; cells never move on
    // draws that were not made.
    if (cudaGetLastError() != cudaSuccess) return codes::err_cuda_execute;
    launch_cells(states, grid, block, model, rows_, cells_, steps, ArrayDraws{draws_, cells_});
  }
  return cudaGetLastError() == cudaSuccess ? codes::success : codes::err_cuda_execute;
}

std::int32_t CellGrid::copy_rows(std::vector<std::int64_t>& rows) const {
  rows.resize(static_cast<std::size_t>(cells_));
  const bool copied = cudaDeviceSynchronize() == cudaSuccess &&
                      cudaMemcpy(rows.data(), rows_, rows.size() * sizeof(std::int64_t),
                                 cudaMemcpyDeviceToHost) == cudaSuccess;
  return copied ? codes::success : codes::err_cuda_execute;
}

}  // namespace gating
