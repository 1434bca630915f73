// The grid's device memory, and the launches that move its cells: compiled by nvcc on the cuda
// backend and as C++ against the host stand-in on the host backend.
#include "cell_grid.h"

#include <gpurng/saru.h>
#include <gpu/gpu.h>
#include <modules/error_codes.h>

#include <cmath>
#include <limits>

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

template <typename T>
T* device_array(std::int64_t count) {
  void* memory = nullptr;
  if (cudaMalloc(&memory, static_cast<std::size_t>(count) * sizeof(T)) != cudaSuccess)
    return nullptr;
  return static_cast<T*>(memory);
}

}  // namespace

CellGrid::CellGrid(GridShape shape, std::int32_t channels, const Scheme& scheme, double dt,
                   std::int32_t seed, std::int32_t& status)
    : ranking_(channels, scheme.states, status) {
  if (status != codes::success) return;
  if (!valid_setting(shape, scheme, dt)) {
    status = codes::err_invalid_data_setting;
    return;
  }
  cells_ = static_cast<std::int32_t>(cell_count(shape));
  step_ = channel_step(step_probabilities(scheme, dt), scheme.states);
  status = allocate_device_memory(seed);
}

CellGrid::~CellGrid() {
  if (records_ != nullptr) finalize_saru(records_);
  cudaFree(draws_);
  cudaFree(counts_);
  cudaFree(rows_);
}

// Every cell in row 1, the ranking's counts, and the records of init_saru.
std::int32_t CellGrid::allocate_device_memory(std::int32_t seed) {
  const std::vector<std::int64_t> first_rows(static_cast<std::size_t>(cells_), 1);
  const auto counts = ranking_.counts();
  rows_ = device_array<std::int64_t>(cells_);
  counts_ = device_array<std::int64_t>(static_cast<std::int64_t>(counts.size()));
  records_ = init_saru(cells_, seed);
  if (rows_ == nullptr || (counts_ == nullptr && !counts.empty()) || records_ == nullptr)
    return codes::err_cuda_allocate_mem;
  const bool copied = cudaMemcpy(rows_, first_rows.data(), first_rows.size() * sizeof(std::int64_t),
                                 cudaMemcpyHostToDevice) == cudaSuccess &&
                      (counts.empty() || cudaMemcpy(counts_, counts.data(), counts.size_bytes(),
                                                    cudaMemcpyHostToDevice) == cudaSuccess);
  return copied ? codes::success : codes::err_cuda_allocate_mem;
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
  if (drawing == Drawing::in_kernel) {
    gpu::launch<advance_cells<RecordDraws>>(grid, block, model, rows_, cells_, steps,
                                            RecordDraws{records_});
  } else {
    const std::int64_t draws_per_cell = std::int64_t{ranking_.channels()} * steps;
    if (draws_per_cell > std::numeric_limits<std::int32_t>::max())
      return codes::err_invalid_data_setting;
    const std::int32_t reserved = reserve_draws(draws_per_cell * cells_);
    if (reserved != codes::success) return reserved;
    gen_rand_saru_c2050(records_, draws_, cells_, static_cast<std::int32_t>(draws_per_cell));
    gpu::launch<advance_cells<ArrayDraws>>(grid, block, model, rows_, cells_, steps,
                                           ArrayDraws{draws_, cells_});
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
