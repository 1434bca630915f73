// A grid of cells in device memory, each holding the same number of identical channels of one
// scheme, moved by whole steps of dt on the device by one of the occupancy steppers.
#pragma once

#include <gating/rates.h>
#include <gating/status.h>
#include <gpurng/gpurng.h>
#include <modules/math_utility.h>

#include <cstdint>
#include <span>
#include <vector>

#include "channel_scheme.h"

namespace simulation {

// The most states of a scheme that the grid's kernels are built for.
inline constexpr std::int32_t max_states = 8;

// How a cell's channels move in one step: one draw per channel (<gating/per_channel.h>), each
// state's channels by a multinomial (<gating/multinomial.h>), or event by event
// (<gating/gillespie.h>).
enum class Method { per_channel, multinomial, gillespie };

// Where the kernel's draws come from: the cell's Saru record, drawn from inside the kernel, or
// an array that gen_rand_saru_c2050 fills before the kernel runs. Only the per-channel method,
// with its fixed count of draws, can draw through the array.
enum class Drawing { in_kernel, through_array };

// The code of CellGrid::advance when a kernel's stepper refused a step (CellGrid::refusal()
// says why).
inline constexpr std::int32_t err_step_refused = 400;

// The runtime's description of its last error, which it then clears.
const char* last_runtime_error();

// ok, or why `method` cannot step `channels` channels of `scheme` by dt within the bounds of
// its loops, for a host to check a run before it starts: for the Gillespie method the
// refusals of occtools::gating::gillespie::check_events (too_many_events when channels x the
// largest exit rate x dt exceeds 2^16 or overflows); the other methods make a number of draws
// bounded whatever the rates, and check nothing here.
occtools::gating::Status check_limits(Method method, const occtools::gating::rates::Rates& scheme,
                                      double dt, std::int32_t channels);

// The extents of a grid. Cell (x, y, z), 1-based, is number map3d2linear(nx, ny, x, y, z); its
// thread and its Saru record have the index number - 1.
struct GridShape {
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  std::int32_t nz = 0;
};

// Cells first + 1 to first + count of a grid, by their numbers: the share of one process when
// several split a grid. A count of 0 stands for every cell of the grid, from the first.
struct CellRange {
  std::int32_t first = 0;
  std::int32_t count = 0;
};

// The cells' rows in the occupancy table of `channels` channels over the scheme's states, and
// their generator records, in device memory. A new grid has every channel of every cell in
// state 1 (row 1), and record i seeded by init_saru as Saru(i, seed). Each cell changes only
// through its own draws, so a cell's trajectory does not depend on the grid around it. The
// per-channel and multinomial methods step by the scheme's step matrix (ChannelScheme, made on
// the host once per scheme: in closed form for gates), the Gillespie method by its rates.
class CellGrid {
 public:
  // `status` is error_codes::success or the first refusal among: the occupancy ranking's
  // (err_occupancy_counts_invalid for fewer than 0 channels or too many vectors,
  // err_occupancy_allocate_mem); err_invalid_data_setting for an empty grid or one of 2^31 or
  // more cells, a scheme of more than max_states states or one that occtools::gating::rates::check
  // refuses, a dt that is not a number of 0 or more (or too long a step for its rates), or a
  // scheme and dt that check_limits refuses;
  // err_cuda_allocate_mem when device memory cannot be had. Only a grid built with success may
  // be used.
  // With a range, the grid holds those cells of `shape` only, cell first + 1 + k at element k
  // with record first + k (init_saru_from), so that each cell moves as in the whole grid; a
  // range outside the grid is err_invalid_data_setting.
  CellGrid(GridShape shape, std::int32_t channels, const ChannelScheme& scheme, double dt,
           Method method, std::int32_t seed, std::int32_t& status, CellRange range = {});
  ~CellGrid();
  CellGrid(const CellGrid&) = delete;
  CellGrid& operator=(const CellGrid&) = delete;

  std::int32_t cells() const { return cells_; }
  const math_utility::OccupancyRanking& ranking() const { return ranking_; }

  // Makes the steps from the next call of advance on those of `scheme`, as for a voltage
  // step: the cells keep their rows. Returns error_codes::success;
  // err_invalid_data_setting for a scheme of another number of states or one that the
  // constructor would refuse (check_limits included); err_cuda_execute when the runtime
  // reports an error.
  std::int32_t set_scheme(const ChannelScheme& scheme);

  // Draws every cell's occupancy from the multinomial of its channels over `law` (the
  // probability of each state), cell i from its own record, as steady_start.cpp documents:
  // for a start in the stationary law, before the first advance. Returns error_codes::success;
  // err_invalid_data_setting for a law of another number of states; err_cuda_execute when
  // the runtime reports an error.
  std::int32_t draw_occupancies(std::span<const double> law);

  // Moves every cell by `steps` steps of dt. The per-channel method makes one draw per channel
  // per step, and either way of drawing gives the same rows and leaves the records where the
  // other way goes on from. Returns error_codes::success; err_invalid_data_setting for the
  // array way with another method than per-channel, or when it would need more than
  // 2^31 - 1 draws per cell; err_cuda_allocate_mem when there is no device memory for the
  // array; err_cuda_execute when the runtime reports an error (the cells do not move when the
  // draws of the array way could not be made); err_step_refused when the stepper of a cell
  // refused a step, which for a scheme that check_limits takes has a chance below 2^-64 per
  // Gillespie step or binomial draw (that cell then stays as it was before that step, the
  // others make all their steps). Waits for the kernel, to read its refusal word.
  std::int32_t advance(std::int32_t steps, Drawing drawing);

  // Why the stepper refused a step in the last call of advance that gave err_step_refused (the
  // first refusal of its launch), else ok.
  occtools::gating::Status refusal() const { return refusal_; }

  // Waits for the device, then copies every cell's row into `rows`, cell number c at element
  // c - 1. Returns error_codes::success or err_cuda_execute.
  std::int32_t copy_rows(std::vector<std::int64_t>& rows) const;

 private:
  std::int32_t allocate_device_memory(std::int32_t first, std::int32_t seed);
  std::int32_t reserve_draws(std::int64_t count);
  template <typename Source>
  std::int32_t launch(std::int32_t steps, Source source);

  std::int32_t cells_ = 0;
  double dt_ = 0.0;
  Method method_ = Method::per_channel;
  math_utility::OccupancyRanking ranking_;
  std::int64_t* rows_ = nullptr;    // device memory
  std::int64_t* counts_ = nullptr;  // device copy of the ranking's counts
  void* step_table_ = nullptr;      // device memory: the method's table of the current rates
  Saru* records_ = nullptr;         // made by init_saru
  double* draws_ = nullptr;         // device memory for the draws of the array way
  std::int64_t draws_held_ = 0;
  std::int32_t* refusal_word_ = nullptr;  // device memory: the launch's first refusal, or 0
  occtools::gating::Status refusal_ = occtools::gating::Status::ok;
};

}  // namespace simulation
