// Cell-steps per second of the reference simulation of examples/gating on the host backend,
// three ways side by side over the same grid of 128 x 128 x 16 cells of 10 potassium channels
// at 40 mV, 10 steps of 0.1 ms per call: (a) the kernel drawing from each cell's Saru record in
// place, (b) gen_rand_saru_c2050 filling an array that the same kernel then reads, both on the
// stand-in's launch threads, and (c) one thread looping over the cells with std::mt19937_64 and
// std::uniform_real_distribution<double>. Items are cell-steps, so items_per_second is
// cell-steps per second. The closing lines give the ratios and the thread count.
#include <benchmark/benchmark.h>
#include <gating/per_channel.h>
#include <gating/rates.h>
#include <gating/step_matrix.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "cell_grid.h"
#include "cell_step.h"
#include "modules/error_codes.h"

namespace {

constexpr simulation::GridShape shape{128, 128, 16};
constexpr std::int32_t channels = 10;
constexpr double dt = 0.1;  // ms
constexpr std::int32_t steps = 10;
constexpr double clamp_depolarisation = 40.0;  // mV
constexpr std::int32_t potassium_states = 5;

// The program's potassium scheme: four n gates, stepped by their closed-form step matrix.
simulation::ChannelScheme scheme() {
  return simulation::ChannelScheme(occtools::gating::GateFamily{
      4, occtools::gating::rates::potassium_alpha_n(clamp_depolarisation),
      occtools::gating::rates::potassium_beta_n(clamp_depolarisation)});
}

void run_grid(benchmark::State& state, simulation::Drawing drawing) {
  std::int32_t status = -1;
  simulation::CellGrid grid(shape, channels, scheme(), dt, simulation::Method::per_channel, 2026,
                            status);
  // The first call also provides the array of the second way.
  if (status != error_codes::success || grid.advance(steps, drawing) != error_codes::success) {
    state.SkipWithError("the grid could not be set up");
    return;
  }
  for (auto _ : state) {
    grid.advance(steps, drawing);
    hostcuda::cudaDeviceSynchronize();
  }
  state.SetItemsProcessed(state.iterations() * grid.cells() * steps);
}

void BM_in_kernel(benchmark::State& state) { run_grid(state, simulation::Drawing::in_kernel); }

void BM_through_array(benchmark::State& state) {
  run_grid(state, simulation::Drawing::through_array);
}

// The plain loop's draws: std::uniform_real_distribution<double> over std::mt19937_64.
struct MersenneDraws {
  std::mt19937_64 engine{2026};
  std::uniform_real_distribution<double> uniform{0.0, 1.0};

  double draw_double() { return uniform(engine); }
};

void BM_mt19937_64_loop(benchmark::State& state) {
  std::int32_t status = -1;
  const math_utility::OccupancyRanking ranking(channels, scheme().states(), status);
  occtools::gating::step_matrix::Matrix matrix;
  scheme().step_matrix(dt, matrix);
  occtools::gating::per_channel::Table table;
  occtools::gating::per_channel::make_table(matrix, table);
  const simulation::PerChannelStep step{&table};
  std::vector<std::int64_t> rows(std::int64_t{shape.nx} * shape.ny * shape.nz, 1);
  MersenneDraws draws;
  occtools::gating::Status stepped = occtools::gating::Status::ok;
  bool refused = false;
  for (auto _ : state) {
    for (std::int64_t& row : rows) {
      row = simulation::advance_cell<potassium_states>(ranking.view(), step, row, steps, draws,
                                                       stepped);
      refused |= stepped != occtools::gating::Status::ok;
    }
    benchmark::DoNotOptimize(rows.data());
  }
  if (refused) state.SkipWithError("a step was refused");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()) * steps);
}

BENCHMARK(BM_in_kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_through_array)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_mt19937_64_loop)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_ratios(const bench_support::RatioReporter& reporter) {
  const auto over_array = reporter.throughput_ratio("BM_in_kernel", "BM_through_array");
  const auto over_loop = reporter.throughput_ratio("BM_in_kernel", "BM_mt19937_64_loop");
  const auto array_over_loop = reporter.throughput_ratio("BM_through_array", "BM_mt19937_64_loop");
  if (!over_array || !over_loop || !array_over_loop) return;
  std::printf("threads: %u\n", hostcuda::launch_thread_count());
  std::printf("in-kernel / through-array throughput: %.2f\n", *over_array);
  std::printf("in-kernel / mt19937_64 loop throughput: %.2f\n", *over_loop);
  std::printf("through-array / mt19937_64 loop throughput: %.2f\n", *array_over_loop);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_ratios(argc, argv, print_ratios); }
