// The grid's device memory, and the launches that move its cells: compiled by nvcc on the cuda
// backend and as C++ against the host stand-in on the host backend.
#include "cell_grid.h"

#include <gating/gillespie.h>
#include <gating/multinomial.h>
#include <gating/per_channel.h>
#include <gpu/gpu.h>
#include <gpurng/saru.h>
#include <modules/error_codes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "array_bytes.h"
#include "cell_step.h"

namespace simulation {

namespace {

namespace codes = error_codes;

constexpr unsigned int threads_per_block = 256;
constexpr std::int64_t most_cells = std::numeric_limits<std::int32_t>::max();
// The bytes of the largest of the methods' tables.
constexpr std::size_t step_table_bytes = std::max({sizeof(occtools::gating::per_channel::Table),
                                                   sizeof(occtools::gating::multinomial::Table),
                                                   sizeof(occtools::gating::rates::Rates)});

std::int64_t cell_count(GridShape shape) {
  if (shape.nx < 1 || shape.ny < 1 || shape.nz < 1) return 0;
  return std::int64_t{shape.nx} * shape.ny * shape.nz;
}

bool valid_setting(GridShape shape, std::int32_t channels, const ChannelScheme& scheme, double dt,
                   Method method) {
  const std::int64_t cells = cell_count(shape);
  return cells >= 1 && cells <= most_cells && scheme.states() <= max_states &&
         occtools::gating::rates::check(scheme.rates()) == occtools::gating::rates::Status::ok &&
         occtools::gating::rates::check_step(dt) == occtools::gating::rates::Status::ok &&
         check_limits(method, scheme.rates(), dt, channels) == occtools::gating::Status::ok;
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

std::int32_t copy_to_device(void* device, const void* host, std::size_t bytes) {
  return cudaMemcpy(device, host, bytes, cudaMemcpyHostToDevice) == cudaSuccess
             ? codes::success
             : codes::err_cuda_execute;
}

// Writes the scheme to `device` as occtools::gating::Rates<scheme.states>, for one state count
// from N to max_states.
template <std::int32_t N = 1>
std::int32_t write_sized_scheme(const occtools::gating::rates::Rates& scheme, void* device) {
  if constexpr (N < max_states) {
    if (scheme.states != N) return write_sized_scheme<N + 1>(scheme, device);
  }
  const occtools::gating::Rates<N> sized = occtools::gating::rates::sized<N>(scheme);
  return copy_to_device(device, &sized, sizeof sized);
}

// Writes the method's table for the scheme's steps of dt to `device`, as the method's step
// reads it: for Gillespie the sized rates, for the others the table of the scheme's step
// matrix.
std::int32_t write_step_table(Method method, const ChannelScheme& scheme, double dt, void* device) {
  if (method == Method::gillespie) return write_sized_scheme(scheme.rates(), device);
  occtools::gating::step_matrix::Matrix matrix;
  if (scheme.step_matrix(dt, matrix) != occtools::gating::Status::ok)
    return codes::err_invalid_data_setting;
  if (method == Method::per_channel) {
    occtools::gating::per_channel::Table table;
    if (occtools::gating::per_channel::make_table(matrix, table) !=
        occtools::gating::rates::Status::ok)
      return codes::err_invalid_data_setting;
    return copy_to_device(device, &table, sizeof table);
  }
  occtools::gating::multinomial::Table table;
  if (occtools::gating::multinomial::make_table(matrix, table) !=
      occtools::gating::rates::Status::ok)
    return codes::err_invalid_data_setting;
  return copy_to_device(device, &table, sizeof table);
}

// Launches the cell kernel for the scheme's state count, one instance per count from 1 to
// max_states.
template <typename Step, typename Source, std::int32_t States = 1>
cudaError_t launch_cells(dim3 grid, dim3 block, math_utility::OccupancyRankingView ranking,
                         Step step, std::int64_t* rows, std::int32_t cells, std::int32_t steps,
                         Source source, std::int32_t* refusal) {
  if constexpr (States < max_states) {
    if (ranking.states != States)
      return launch_cells<Step, Source, States + 1>(grid, block, ranking, step, rows, cells, steps,
                                                    source, refusal);
  }
  return gpu::launch<advance_cells<States, Step, Source>>(grid, block, ranking, step, rows, cells,
                                                          steps, source, refusal);
}

}  // namespace

const char* last_runtime_error() { return cudaGetErrorString(cudaGetLastError()); }

occtools::gating::Status check_limits(Method method, const occtools::gating::rates::Rates& scheme,
                                      double dt, std::int32_t channels) {
  if (method != Method::gillespie) return occtools::gating::Status::ok;
  return occtools::gating::gillespie::check_events(scheme, dt, channels);
}

CellGrid::CellGrid(GridShape shape, std::int32_t channels, const ChannelScheme& scheme, double dt,
                   Method method, std::int32_t seed, std::int32_t& status, CellRange range)
    : method_(method), ranking_(channels, scheme.states(), status) {
  if (status != codes::success) return;
  const std::int64_t all = cell_count(shape);
  if (!valid_setting(shape, channels, scheme, dt, method) || range.first < 0 || range.count < 0 ||
      std::int64_t{range.first} + range.count > all || (range.count == 0 && range.first != 0)) {
    status = codes::err_invalid_data_setting;
    return;
  }
  cells_ = range.count == 0 ? static_cast<std::int32_t>(all) : range.count;
  dt_ = dt;
  status = allocate_device_memory(range.first, seed);
  if (status == codes::success) status = set_scheme(scheme);
}

CellGrid::~CellGrid() {
  if (records_ != nullptr) finalize_saru(records_);
  cudaFree(draws_);
  cudaFree(refusal_word_);
  cudaFree(step_table_);
  cudaFree(counts_);
  cudaFree(rows_);
}

// Every cell in row 1, the ranking's counts, room for the method's table, the refusal word,
// and the records of init_saru_from for the grid's cells from `first` on. The device memory
// comes first: the rows are set from a host buffer of a bounded size, so that a grid the
// device cannot hold is refused before any host memory is had for it.
std::int32_t CellGrid::allocate_device_memory(std::int32_t first, std::int32_t seed) {
  const auto counts = ranking_.counts();
  rows_ = device_array<std::int64_t>(cells_);
  counts_ = device_array<std::int64_t>(static_cast<std::int64_t>(counts.size()));
  step_table_ = device_array<unsigned char>(step_table_bytes);
  refusal_word_ = device_array<std::int32_t>(1);
  if (rows_ == nullptr || (counts_ == nullptr && !counts.empty()) || step_table_ == nullptr ||
      refusal_word_ == nullptr)
    return codes::err_cuda_allocate_mem;
  records_ = init_saru_from(first, cells_, seed);
  if (records_ == nullptr) return codes::err_cuda_allocate_mem;
  constexpr std::int64_t rows_per_copy = std::int64_t{1} << 16;
  const std::vector<std::int64_t> first_rows(
      static_cast<std::size_t>(std::min<std::int64_t>(cells_, rows_per_copy)), 1);
  bool copied = counts.empty() ||
                copy_to_device(counts_, counts.data(), counts.size_bytes()) == codes::success;
  for (std::int64_t from = 0; copied && from < cells_; from += rows_per_copy) {
    const std::int64_t rows = std::min<std::int64_t>(cells_ - from, rows_per_copy);
    copied =
        copy_to_device(rows_ + from, first_rows.data(),
                       static_cast<std::size_t>(rows) * sizeof(std::int64_t)) == codes::success;
  }
  return copied ? codes::success : codes::err_cuda_allocate_mem;
}

std::int32_t CellGrid::set_scheme(const ChannelScheme& scheme) {
  if (scheme.states() != ranking_.states() ||
      occtools::gating::rates::check(scheme.rates()) != occtools::gating::rates::Status::ok ||
      check_limits(method_, scheme.rates(), dt_, ranking_.channels()) !=
          occtools::gating::Status::ok)
    return codes::err_invalid_data_setting;
  // The copy is ordered after the launches queued before it, on the default stream.
  return write_step_table(method_, scheme, dt_, step_table_);
}

// Device memory for at least `count` draws, kept for later calls.
std::int32_t CellGrid::reserve_draws(std::int64_t count) {
  if (count <= draws_held_) return codes::success;
  cudaFree(draws_);
  draws_ = device_array<double>(count);
  draws_held_ = draws_ == nullptr ? 0 : count;
  return draws_ == nullptr ? codes::err_cuda_allocate_mem : codes::success;
}

// Launches the cell kernel of the grid's method with draws from `source`, its refusal word
// cleared first, and reads the word once the kernel has run.
template <typename Source>
std::int32_t CellGrid::launch(std::int32_t steps, Source source) {
  if (cudaMemset(refusal_word_, 0, sizeof *refusal_word_) != cudaSuccess)
    return codes::err_cuda_execute;
  const math_utility::OccupancyRankingView ranking{counts_, ranking_.channels(), ranking_.states()};
  const dim3 grid((static_cast<unsigned int>(cells_) + threads_per_block - 1) / threads_per_block);
  const dim3 block(threads_per_block);
  cudaError_t launched = cudaSuccess;
  switch (method_) {
    case Method::per_channel:
      launched = launch_cells(
          grid, block, ranking,
          PerChannelStep{static_cast<const occtools::gating::per_channel::Table*>(step_table_)},
          rows_, cells_, steps, source, refusal_word_);
      break;
    case Method::multinomial:
      if constexpr (std::is_same_v<Source, RecordDraws>)
        launched = launch_cells(
            grid, block, ranking,
            MultinomialStep{static_cast<const occtools::gating::multinomial::Table*>(step_table_)},
            rows_, cells_, steps, source, refusal_word_);
      break;
    case Method::gillespie:
      if constexpr (std::is_same_v<Source, RecordDraws>)
        launched = launch_cells(grid, block, ranking, GillespieStep{step_table_, dt_}, rows_,
                                cells_, steps, source, refusal_word_);
      break;
  }
  std::int32_t refusal = 0;
  if (launched != cudaSuccess ||
      cudaMemcpy(&refusal, refusal_word_, sizeof refusal, cudaMemcpyDeviceToHost) != cudaSuccess)
    return codes::err_cuda_execute;
  refusal_ = static_cast<occtools::gating::Status>(refusal);
  return refusal_ == occtools::gating::Status::ok ? codes::success : err_step_refused;
}

std::int32_t CellGrid::advance(std::int32_t steps, Drawing drawing) {
  if (drawing == Drawing::in_kernel) return launch(steps, RecordDraws{records_});
  if (method_ != Method::per_channel) return codes::err_invalid_data_setting;
  const std::int64_t draws_per_cell = std::int64_t{ranking_.channels()} * steps;
  if (draws_per_cell > std::numeric_limits<std::int32_t>::max())
    return codes::err_invalid_data_setting;
  const std::int32_t reserved = reserve_draws(draws_per_cell * cells_);
  if (reserved != codes::success) return reserved;
  gen_rand_saru_c2050(records_, draws_, cells_, static_cast<std::int32_t>(draws_per_cell));
  // The draw call reports a refused launch only as the last error; cells never move on draws
  // that were not made.
  if (cudaGetLastError() != cudaSuccess) return codes::err_cuda_execute;
  return launch(steps, ArrayDraws{draws_, cells_});
}

std::int32_t CellGrid::copy_rows(std::vector<std::int64_t>& rows) const {
  rows.resize(static_cast<std::size_t>(cells_));
  const bool copied = cudaDeviceSynchronize() == cudaSuccess &&
                      cudaMemcpy(rows.data(), rows_, rows.size() * sizeof(std::int64_t),
                                 cudaMemcpyDeviceToHost) == cudaSuccess;
  return copied ? codes::success : codes::err_cuda_execute;
}

}  // namespace simulation
