// One cell-step of each occupancy stepper, as the throughput model counts it and the GPU
// benchmark times it: the potassium scheme (five states) at the clamp (40 mV depolarisation),
// steps of 0.1 ms. A cell's thread loads the cell's occupancy vector and Saru record from
// device memory, moves the cell by one step with the step's table (or the rates) given from
// outside, and stores both back. The same function runs in the kernels
// (throughput_kernels.cu) and in the host count of how often each part of it runs
// (throughput_counts.cpp), so the two see the same code.
#pragma once

#include <gating/gillespie.h>
#include <gating/multinomial.h>
#include <gating/per_channel.h>
#include <gating/per_channel_registers.h>
#include <gating/rates.h>
#include <gating/status.h>
#include <gpu/gpu_qualifiers.h>
#include <gpurng/saru.h>

#include <cstdint>

namespace throughput {

inline constexpr std::int32_t states = 5;
inline constexpr double dt = 0.1;                     // ms
inline constexpr double clamp_depolarisation = 40.0;  // mV
inline constexpr std::int32_t channel_counts[] = {10, 100, 1000};

enum class Method : std::int32_t { per_channel, multinomial, gillespie };
inline constexpr Method methods[] = {Method::per_channel, Method::multinomial, Method::gillespie};
inline constexpr const char* method_names[] = {"per_channel", "multinomial", "gillespie"};

// The cells, in device memory: cell i's occupancy at occupancy[i * states ...], its record at
// records[i]; the step's tables and the rates, which every cell reads.
struct Cells {
  std::int32_t* occupancy;
  Saru* records;
  const occtools::gating::multinomial::Table* table;  // its .channels is the per-channel one
  const occtools::gating::Rates<states>* rates;
  std::int32_t cells;
  std::int32_t channels;
};

inline occtools::gating::rates::Rates clamp_rates() {
  return occtools::gating::rates::potassium(
      occtools::gating::rates::potassium_alpha_n(clamp_depolarisation),
      occtools::gating::rates::potassium_beta_n(clamp_depolarisation));
}

// One step of `x` by `method`, drawing from `saru`, as the reference simulation's kernels
// make it: the per-channel step comparing words with the table's rows in registers, the
// multinomial by its table, Gillespie one step of its event loop.
template <Method method>
OCC_HOST_DEVICE occtools::gating::Status step_occupancy(const Cells& grid,
                                                        std::int32_t (&x)[states], Saru& saru) {
  if constexpr (method == Method::per_channel) {
    occtools::gating::per_channel::move_channels(grid.table->channels, grid.channels, x, saru);
    return occtools::gating::Status::ok;
  } else if constexpr (method == Method::multinomial) {
    return occtools::gating::multinomial::step<states>(*grid.table, grid.channels, x, saru);
  } else {
    return occtools::gating::gillespie::steps(*grid.rates, dt, 1, grid.channels, x, saru).status;
  }
}

// Cell `cell` by one step: its occupancy and record loaded, stepped and stored. A step that
// the stepper refuses leaves the cell as it was and gives the refusal.
template <Method method>
OCC_HOST_DEVICE occtools::gating::Status step_cell(const Cells& grid, std::int32_t cell) {
  std::int32_t* stored = grid.occupancy + static_cast<std::int64_t>(cell) * states;
  std::int32_t x[states];
  for (std::int32_t s = 0; s < states; ++s) x[s] = stored[s];
  Saru saru = grid.records[cell];
  const occtools::gating::Status status = step_occupancy<method>(grid, x, saru);
  for (std::int32_t s = 0; s < states; ++s) stored[s] = x[s];
  grid.records[cell] = saru;
  return status;
}

}  // namespace throughput
