// Cell-steps per second of the occupancy steppers on the host backend, side by side in one
// run: potassium channels at the clamp (40 mV depolarisation), steps of 0.1 ms, m = 10, 100,
// 1000 and 10^4 channels per cell. Each method runs as a kernel over many cells through
// gpu::launch, on all of the stand-in's launch threads, one thread per cell drawing from the
// cell's Saru record:
//   per_channel        one draw per channel, with the step's table made once from P = exp(Q dt)
//   multinomial        conditional binomials, with its table made once from P
//   gillespie          event by event from the rates (no P)
//   *_p_in_kernel      the same, with P and the table made in the kernel for each cell and step,
//                      as rates that change per cell and per step need, through the run-time
//                      types (rates::Rates, step_matrix::Matrix and the tables, room for 16
//                      states)
//   *_sized_p_in_kernel  the same through the sized types of 5 states (Rates<5>,
//                      StepMatrix<5>, PerChannelTable<5>, MultinomialTable<5>)
// and as the peer, one thread looping over the cells with the per-channel step and
// std::mt19937_64 through std::uniform_real_distribution<double>. Items are cell-steps. The
// closing lines give, for each m, every method's throughput over the per-channel kernel's and
// over the peer's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu.h"
#include "gpurng/saru.h"

namespace {

constexpr double dt = 0.1;                     // ms
constexpr double clamp_depolarisation = 40.0;  // mV
constexpr std::int32_t states = 5;
constexpr std::int32_t block = 64;
constexpr std::int32_t channel_counts[] = {10, 100, 1000, 10000};

occtools::gating::rates::Rates clamp_rates() {
  return occtools::gating::rates::potassium(
      occtools::gating::rates::potassium_alpha_n(clamp_depolarisation),
      occtools::gating::rates::potassium_beta_n(clamp_depolarisation));
}

enum class Method {
  per_channel,
  multinomial,
  gillespie,
  per_channel_p_in_kernel,
  multinomial_p_in_kernel,
  per_channel_sized_p_in_kernel,
  multinomial_sized_p_in_kernel
};

constexpr const char* method_names[] = {"per_channel",
                                        "multinomial",
                                        "gillespie",
                                        "per_channel_p_in_kernel",
                                        "multinomial_p_in_kernel",
                                        "per_channel_sized_p_in_kernel",
                                        "multinomial_sized_p_in_kernel"};

// The cells: occupancy vectors at occupancy[cell * states], records, and the table of the
// clamp's P, all in (the stand-in's) device memory.
struct Cells {
  std::int32_t* occupancy;
  Saru* records;
  const occtools::gating::multinomial::Table* table;
  occtools::gating::rates::Rates scheme;
  occtools::gating::Rates<states> sized_scheme;
  std::int32_t cells;
  std::int32_t channels;
  std::int32_t steps;
};

template <Method method>
OCC_DEVICE void step_cell(const Cells& grid, std::int32_t* x, Saru& saru) {
  if constexpr (method == Method::per_channel) {
    occtools::gating::per_channel::step(grid.table->channels, grid.channels, x, saru);
  } else if constexpr (method == Method::multinomial) {
    occtools::gating::multinomial::step(*grid.table, grid.channels, x, saru);
  } else if constexpr (method == Method::gillespie) {
    occtools::gating::gillespie::step(grid.scheme, dt, grid.channels, x, saru);
  } else if constexpr (method == Method::per_channel_sized_p_in_kernel ||
                       method == Method::multinomial_sized_p_in_kernel) {
    occtools::gating::StepMatrix<states> matrix;
    occtools::gating::step_matrix::compute(grid.sized_scheme, dt, matrix);
    if constexpr (method == Method::per_channel_sized_p_in_kernel) {
      occtools::gating::PerChannelTable<states> table;
      occtools::gating::per_channel::make_table(matrix, table);
      occtools::gating::per_channel::step(table, grid.channels, x, saru);
    } else {
      occtools::gating::MultinomialTable<states> table;
      occtools::gating::multinomial::make_table(matrix, table);
      occtools::gating::multinomial::step(table, grid.channels, x, saru);
    }
  } else {
    occtools::gating::step_matrix::Matrix matrix;
    occtools::gating::step_matrix::compute(grid.scheme, dt, matrix);
    if constexpr (method == Method::per_channel_p_in_kernel) {
      occtools::gating::per_channel::Table table;
      occtools::gating::per_channel::make_table(matrix, table);
      occtools::gating::per_channel::step(table, grid.channels, x, saru);
    } else {
      occtools::gating::multinomial::Table table;
      occtools::gating::multinomial::make_table(matrix, table);
      occtools::gating::multinomial::step(table, grid.channels, x, saru);
    }
  }
}

template <Method method>
OCC_KERNEL void step_cells(Cells grid) {
  const auto cell = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (cell >= grid.cells) return;
  Saru saru = grid.records[cell];
  std::int32_t* x = grid.occupancy + std::int64_t{cell} * states;
  for (std::int32_t s = 0; s < grid.steps; ++s) step_cell<method>(grid, x, saru);
  grid.records[cell] = saru;
}

// Cells and steps per call for m channels: enough work per launch for the fastest method that
// the launch, and the wait for the last of the stand-in's threads, is a small part of it.
constexpr std::int32_t cells = 8192;
std::int32_t steps_for(std::int32_t channels) {
  return channels <= 10 ? 400 : channels <= 100 ? 80 : channels <= 1000 ? 32 : 8;
}

// Every cell at the clamp's stationary occupancy, roughly: what a long clamp leaves.
std::vector<std::int32_t> stationary_occupancy(std::int32_t cells, std::int32_t channels) {
  std::vector<std::int32_t> occupancy(static_cast<std::size_t>(cells) * states);
  const double weights[states] = {0.0014, 0.0234, 0.1465, 0.4071, 0.4216};
  for (std::int32_t cell = 0; cell < cells; ++cell) {
    std::int32_t placed = 0;
    for (std::int32_t s = 0; s + 1 < states; ++s) {
      occupancy[cell * states + s] = static_cast<std::int32_t>(weights[s] * channels);
      placed += occupancy[cell * states + s];
    }
    occupancy[cell * states + states - 1] = channels - placed;
  }
  return occupancy;
}

template <typename T>
struct DeviceArray {
  T* data = nullptr;
  explicit DeviceArray(std::size_t count) {
    cudaMalloc(reinterpret_cast<void**>(&data), count * sizeof(T));
  }
  ~DeviceArray() { cudaFree(data); }
  DeviceArray(const DeviceArray&) = delete;
  DeviceArray& operator=(const DeviceArray&) = delete;
};

template <Method method>
void run_kernel(benchmark::State& state, std::int32_t channels) {
  const std::int32_t steps = steps_for(channels);
  const auto occupancy = stationary_occupancy(cells, channels);
  std::vector<Saru> records;
  for (std::int32_t cell = 0; cell < cells; ++cell)
    records.emplace_back(static_cast<std::uint32_t>(cell), 2026u);
  auto table = std::make_unique<occtools::gating::multinomial::Table>();
  occtools::gating::multinomial::make_table(occtools::gating::step_matrix::of(clamp_rates(), dt),
                                            *table);

  DeviceArray<std::int32_t> device_occupancy(occupancy.size());
  DeviceArray<Saru> device_records(records.size());
  DeviceArray<occtools::gating::multinomial::Table> device_table(1);
  cudaMemcpy(device_occupancy.data, occupancy.data(), occupancy.size() * sizeof(std::int32_t),
             cudaMemcpyHostToDevice);
  cudaMemcpy(device_records.data, records.data(), records.size() * sizeof(Saru),
             cudaMemcpyHostToDevice);
  cudaMemcpy(device_table.data, table.get(), sizeof(occtools::gating::multinomial::Table),
             cudaMemcpyHostToDevice);
  const Cells grid{device_occupancy.data,
                   device_records.data,
                   device_table.data,
                   clamp_rates(),
                   occtools::gating::rates::sized<states>(clamp_rates()),
                   cells,
                   channels,
                   steps};
  for (auto _ : state) {
    if (gpu::launch<step_cells<method>>(dim3((cells + block - 1) / block), dim3(block), grid) !=
        cudaSuccess) {
      state.SkipWithError("the launch was refused");
      return;
    }
    cudaDeviceSynchronize();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{cells} * steps);
}

// The peer's draws: std::uniform_real_distribution<double> over std::mt19937_64.
struct MersenneDraws {
  std::mt19937_64 engine{2026};
  std::uniform_real_distribution<double> uniform{0.0, 1.0};

  double draw_double() { return uniform(engine); }
};

void run_mt19937_64_loop(benchmark::State& state, std::int32_t channels) {
  const std::int32_t steps = steps_for(channels);
  auto occupancy = stationary_occupancy(cells, channels);
  occtools::gating::per_channel::Table table;
  occtools::gating::per_channel::make_table(occtools::gating::step_matrix::of(clamp_rates(), dt),
                                            table);
  MersenneDraws draws;
  for (auto _ : state) {
    for (std::int32_t cell = 0; cell < cells; ++cell)
      for (std::int32_t s = 0; s < steps; ++s)
        occtools::gating::per_channel::step(table, channels, occupancy.data() + cell * states,
                                            draws);
    benchmark::DoNotOptimize(occupancy.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{cells} * steps);
}

std::string name_of(std::int32_t channels, const char* method) {
  std::string name = "m";
  name.append(std::to_string(channels)).append("_").append(method);
  return name;
}

template <Method method>
void register_kernel(std::int32_t channels) {
  benchmark::RegisterBenchmark(
      name_of(channels, method_names[static_cast<int>(method)]).c_str(),
      [channels](benchmark::State& state) { run_kernel<method>(state, channels); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void register_all() {
  for (const std::int32_t channels : channel_counts) {
    register_kernel<Method::per_channel>(channels);
    register_kernel<Method::multinomial>(channels);
    register_kernel<Method::gillespie>(channels);
    register_kernel<Method::per_channel_p_in_kernel>(channels);
    register_kernel<Method::multinomial_p_in_kernel>(channels);
    register_kernel<Method::per_channel_sized_p_in_kernel>(channels);
    register_kernel<Method::multinomial_sized_p_in_kernel>(channels);
    benchmark::RegisterBenchmark(
        name_of(channels, "mt19937_64_loop").c_str(),
        [channels](benchmark::State& state) { run_mt19937_64_loop(state, channels); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

void print_ratios(const bench_support::RatioReporter& reporter) {
  std::printf("threads: %u\n", hostcuda::launch_thread_count());
  std::printf("%-8s %-26s %14s %14s\n", "m", "method", "/ per_channel", "/ mt19937_64");
  for (const std::int32_t channels : channel_counts) {
    const std::string baseline = name_of(channels, "per_channel");
    const std::string peer = name_of(channels, "mt19937_64_loop");
    for (const char* method : method_names) {
      const auto over_baseline = reporter.throughput_ratio(name_of(channels, method), baseline);
      const auto over_peer = reporter.throughput_ratio(name_of(channels, method), peer);
      if (!over_baseline || !over_peer) continue;
      std::printf("%-8d %-26s %14.2f %14.2f\n", channels, method, *over_baseline, *over_peer);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  return bench_support::run_with_ratios(argc, argv, print_ratios);
}
