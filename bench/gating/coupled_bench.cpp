// A coupled workload, as in calcium-release-unit models of cardiac cells: every unit holds 10
// voltage-gated two-state L-type channels (LCC) and 100 two-state ryanodine receptors (RyR),
// and the local calcium that sets the RyR's opening rate follows the unit's own open counts,
// so the rates differ per unit and per step. Steps of dt = 0.1 ms.
//   c = 0.1 uM + 0.01 uM per open RyR + 0.5 uM per open LCC, recomputed after every step
//   RyR: opens at 1.83 c^2 per ms, closes at 1 per ms
//   LCC: opens at 0.03 / (1 + exp(-(V + 10) / 6)) per ms, closes at 2 per ms
//   V:   the same action-potential-like waveform in every unit, paced at 2 Hz, a plateau of
//        about 300 ms
//   a spark counts when a unit's open RyR reach 30, and re-arms below 10.
// At rest about 3% of the RyR are open.
//
// Every method runs the same units over the same time and prints the CPU-seconds it took per
// second simulated at the scale of 2 x 10^4 units, its mean open counts and its spark rate, so
// that a reader sees the methods agree, and its speed over the library's per-channel stepper.
// The library's methods run as kernels through gpu::launch on the stand-in's threads, 100 steps
// per launch, one thread per unit drawing from its Saru record; the two hand-written ones loop
// over the units with OpenMP, one std::mt19937_64 per unit, with the two-state step matrix in
// closed form:
//   per_channel / multinomial      P made per unit and step by the step matrix of the scheme,
//                                  then the stepper's table and step
//   gillespie                      event by event from the unit's rates
//   *_closed_form                  P of the two-state gate in closed form, then the sized table
//                                  and step (where the library has them)
//   hand_per_channel               one std::uniform_real_distribution draw per channel
//   hand_binomial                  std::binomial_distribution for each state's leavers
//
// The same source builds against an older tree of the library, which lacks the closed form:
// bench/gating/coupled_compare builds both and prints the ratios of one run.
//
// Usage: gating_coupled_bench [units [milliseconds]]   (default 2000 units over 500 ms)
#include <omp.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpu/gpu.h"
#include "gpurng/saru.h"

#if __has_include("gating/gate_family.h")
#include "gating/gate_family.h"
#define COUPLED_HAS_CLOSED_FORM 1
#endif
#if __has_include("gating/per_channel_gates.h")
#include "gating/per_channel_gates.h"
#define COUPLED_HAS_FAMILY_TABLES 1
#endif

#if __has_include("gating/status.h")
namespace lib = occtools::gating;
#else
namespace lib {  // the older tree's names
namespace rates = ::rates;
namespace step_matrix = ::step_matrix;
namespace per_channel = ::per_channel;
namespace multinomial = ::multinomial;
namespace gillespie = ::gillespie;
namespace ieee_math = ::ieee_math;
}  // namespace lib
#endif

namespace {

constexpr double dt = 0.1;  // ms
constexpr std::int32_t lcc_channels = 10;
constexpr std::int32_t ryr_channels = 100;
constexpr std::int32_t steps_per_launch = 100;
constexpr std::int32_t block = 64;
constexpr double issue_units = 2e4;  // the scale at which CPU-seconds are given

// The membrane potential, mV, at time t ms: rest at -85 mV, an upstroke to +30 mV in 2 ms, a
// notch to +10 mV, a plateau falling to 0 mV by 300 ms, repolarisation by 350 ms; 2 Hz.
OCC_HOST_DEVICE inline double membrane_potential(double t) {
  const double phase = t - 500.0 * static_cast<double>(static_cast<std::int64_t>(t / 500.0));
  if (phase < 2.0) return -85.0 + 57.5 * phase;
  if (phase < 10.0) return 30.0 - 2.5 * (phase - 2.0);
  if (phase < 300.0) return 10.0 - 10.0 * (phase - 10.0) / 290.0;
  if (phase < 350.0) return -85.0 * (phase - 300.0) / 50.0;
  return -85.0;
}

OCC_HOST_DEVICE inline double calcium(std::int32_t open_ryr, std::int32_t open_lcc) {
  return 0.1 + 0.01 * open_ryr + 0.5 * open_lcc;
}

OCC_HOST_DEVICE inline double ryr_opening(double c) { return 1.83 * c * c; }
constexpr double ryr_closing = 1.0;
OCC_HOST_DEVICE inline double lcc_opening(double v) {
  return 0.03 / (1.0 + lib::ieee_math::exp(-(v + 10.0) / 6.0));
}
constexpr double lcc_closing = 2.0;

// A unit: closed and open counts of each population, its spark counter and whether it is armed.
struct Unit {
  std::int32_t lcc[2];
  std::int32_t ryr[2];
  std::int32_t sparks;
  std::int32_t armed;
  std::int64_t open_ryr_sum;  // over the unit's steps, for the mean
  std::int64_t open_lcc_sum;
};

OCC_HOST_DEVICE inline void after_step(Unit& unit) {
  unit.open_ryr_sum += unit.ryr[1];
  unit.open_lcc_sum += unit.lcc[1];
  if (unit.armed && unit.ryr[1] >= 30) {
    ++unit.sparks;
    unit.armed = 0;
  } else if (!unit.armed && unit.ryr[1] < 10) {
    unit.armed = 1;
  }
}

enum class Method { per_channel, multinomial, gillespie, per_channel_closed, multinomial_closed };

constexpr const char* method_names[] = {"per_channel", "multinomial", "gillespie",
                                        "per_channel_closed_form", "multinomial_closed_form"};

// What one population's step needs, made from its rates: the per-channel or multinomial table,
// the step matrix that the multinomial steps from, or Gillespie's two rates, from which its
// step makes the scheme in place (an older tree's scheme has 16 states' room: held here, it
// would be copied once more per step than its callers copied it). Both populations' rates are
// known at the step's start, so a unit makes both before either moves (the draws, and so the
// results, are those of making each just before its step). This
// tree's library uses the sized two-state types (Rates<2>, StepMatrix<2>, the sized tables) or
// the closed form of the one-gate family, the per-channel table made straight from it where the
// library has that; an older tree's, the run-time types of 16 states' room, as its callers did.
// A two-state population's rates, per ms.
struct TwoRates {
  double opening;
  double closing;
};

#ifdef COUPLED_HAS_CLOSED_FORM
template <Method method>
using StepInput = std::conditional_t<
    method == Method::gillespie, TwoRates,
    std::conditional_t<method == Method::per_channel || method == Method::per_channel_closed,
                       lib::PerChannelTable<2>, lib::StepMatrix<2>>>;
#else
template <Method method>
using StepInput = std::conditional_t<
    method == Method::gillespie, TwoRates,
    std::conditional_t<method == Method::per_channel, lib::per_channel::Table,
                       lib::multinomial::Table>>;
#endif

template <Method method>
OCC_DEVICE void prepare_step(double opening, double closing, StepInput<method>& input) {
  namespace gating = lib;
#ifdef COUPLED_HAS_CLOSED_FORM
  const gating::GateFamily family{1, opening, closing};
  if constexpr (method == Method::gillespie) {
    input = {opening, closing};
  } else if constexpr (method == Method::per_channel_closed) {
#ifdef COUPLED_HAS_FAMILY_TABLES
    gating::per_channel::make_table(family, dt, input);
#else
    gating::StepMatrix<2> matrix;
    gating::step_matrix_of(family, dt, matrix);
    gating::per_channel::make_table(matrix, input);
#endif
  } else if constexpr (method == Method::per_channel) {
    gating::StepMatrix<2> matrix;
    gating::step_matrix::compute(gating::rates::independent_gates<1>(opening, closing), dt,
                                 matrix);
    gating::per_channel::make_table(matrix, input);
  } else if constexpr (method == Method::multinomial_closed) {
    gating::step_matrix_of(family, dt, input);
  } else {
    gating::step_matrix::compute(gating::rates::independent_gates<1>(opening, closing), dt,
                                 input);
  }
#else
  if constexpr (method == Method::gillespie) {
    input = {opening, closing};
  } else {
    const gating::rates::Rates scheme = gating::rates::two_state(opening, closing);
    gating::step_matrix::Matrix matrix;
    gating::step_matrix::compute(scheme, dt, matrix);
    if constexpr (method == Method::per_channel)
      gating::per_channel::make_table(matrix, input);
    else
      gating::multinomial::make_table(matrix, input);
  }
#endif
}

// One population's step from what prepare_step made: the multinomial of this tree steps from P
// itself (each row made as its channels move).
template <Method method>
OCC_DEVICE void step_population(const StepInput<method>& input, std::int32_t channels,
                                std::int32_t* x, Saru& saru) {
  if constexpr (method == Method::gillespie)
#ifdef COUPLED_HAS_CLOSED_FORM
    lib::gillespie::step(lib::rates::independent_gates<1>(input.opening, input.closing), dt,
                         channels, x, saru);
#else
    lib::gillespie::step(lib::rates::two_state(input.opening, input.closing), dt, channels, x,
                         saru);
#endif
  else if constexpr (method == Method::per_channel || method == Method::per_channel_closed)
    lib::per_channel::step(input, channels, x, saru);
  else
    lib::multinomial::step(input, channels, x, saru);
}

struct Grid {
  Unit* units;
  Saru* records;
  std::int32_t count;
  std::int64_t first_step;
};

template <Method method>
OCC_KERNEL void step_units(Grid grid) {
  const auto index = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (index >= grid.count) return;
  Unit unit = grid.units[index];
  Saru saru = grid.records[index];
  for (std::int32_t s = 0; s < steps_per_launch; ++s) {
    const double v = membrane_potential(static_cast<double>(grid.first_step + s) * dt);
    const double c = calcium(unit.ryr[1], unit.lcc[1]);
    StepInput<method> lcc;
    StepInput<method> ryr;
    prepare_step<method>(lcc_opening(v), lcc_closing, lcc);
    prepare_step<method>(ryr_opening(c), ryr_closing, ryr);
    step_population<method>(lcc, lcc_channels, unit.lcc, saru);
    step_population<method>(ryr, ryr_channels, unit.ryr, saru);
    after_step(unit);
  }
  grid.units[index] = unit;
  grid.records[index] = saru;
}

std::vector<Unit> resting_units(std::int32_t count) {
  // 3 of the 100 RyR open, every LCC closed: about the resting state.
  return std::vector<Unit>(static_cast<std::size_t>(count),
                           Unit{{lcc_channels, 0}, {ryr_channels - 3, 3}, 0, 1, 0, 0});
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <Method method>
bool run_library(std::vector<Unit>& units, std::int64_t steps) {
  const auto count = static_cast<std::int32_t>(units.size());
  std::vector<Saru> records;
  for (std::int32_t i = 0; i < count; ++i)
    records.emplace_back(static_cast<std::uint32_t>(i), 2026u);
  Grid grid{nullptr, nullptr, count, 0};
  cudaMalloc(reinterpret_cast<void**>(&grid.units), units.size() * sizeof(Unit));
  cudaMalloc(reinterpret_cast<void**>(&grid.records), records.size() * sizeof(Saru));
  cudaMemcpy(grid.units, units.data(), units.size() * sizeof(Unit), cudaMemcpyHostToDevice);
  cudaMemcpy(grid.records, records.data(), records.size() * sizeof(Saru), cudaMemcpyHostToDevice);
  bool launched = true;
  for (; grid.first_step < steps && launched; grid.first_step += steps_per_launch)
    launched = gpu::launch<step_units<method>>(dim3((count + block - 1) / block), dim3(block),
                                               grid) == cudaSuccess &&
               cudaDeviceSynchronize() == cudaSuccess;
  cudaMemcpy(units.data(), grid.units, units.size() * sizeof(Unit), cudaMemcpyDeviceToHost);
  cudaFree(grid.units);
  cudaFree(grid.records);
  return launched;
}

// The two-state gate's step matrix in closed form: the chance to open from closed, and to
// close from open, within dt.
struct TwoStateChances {
  double open;
  double close;
};

TwoStateChances two_state_chances(double opening, double closing) {
  const double total = opening + closing;
  const double moved = -std::expm1(-total * dt);
  return {opening / total * moved, closing / total * moved};
}

template <typename StepPopulation>
void run_hand_written(std::vector<Unit>& units, std::int64_t steps, StepPopulation step) {
  const auto count = static_cast<std::int64_t>(units.size());
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < count; ++i) {
    std::mt19937_64 engine(static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15ull + 2026u);
    Unit unit = units[i];
    for (std::int64_t s = 0; s < steps; ++s) {
      const double v = membrane_potential(static_cast<double>(s) * dt);
      const double c = calcium(unit.ryr[1], unit.lcc[1]);
      step(two_state_chances(lcc_opening(v), lcc_closing), unit.lcc, engine);
      step(two_state_chances(ryr_opening(c), ryr_closing), unit.ryr, engine);
      after_step(unit);
    }
    units[i] = unit;
  }
}

void hand_per_channel_step(const TwoStateChances& chances, std::int32_t* x,
                           std::mt19937_64& engine) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::int32_t opened = 0;
  std::int32_t closed = 0;
  for (std::int32_t c = 0; c < x[0]; ++c) opened += uniform(engine) < chances.open;
  for (std::int32_t c = 0; c < x[1]; ++c) closed += uniform(engine) < chances.close;
  x[0] += closed - opened;
  x[1] += opened - closed;
}

void hand_binomial_step(const TwoStateChances& chances, std::int32_t* x, std::mt19937_64& engine) {
  const std::int32_t opened = std::binomial_distribution<std::int32_t>(x[0], chances.open)(engine);
  const std::int32_t closed = std::binomial_distribution<std::int32_t>(x[1], chances.close)(engine);
  x[0] += closed - opened;
  x[1] += opened - closed;
}

struct Result {
  std::string name;
  double cpu_seconds_per_second;  // at the scale of 2 x 10^4 units
  double mean_open_ryr;
  double mean_open_lcc;
  double sparks_per_unit_second;
};

template <typename Run>
Result measure(const std::string& name, std::int32_t count, double milliseconds, Run run) {
  std::vector<Unit> units = resting_units(count);
  const auto steps = static_cast<std::int64_t>(milliseconds / dt);
  const double start = process_cpu_seconds();
  run(units, steps);
  const double cpu = process_cpu_seconds() - start;
  double open_ryr = 0.0;
  double open_lcc = 0.0;
  double sparks = 0.0;
  for (const Unit& unit : units) {
    open_ryr += static_cast<double>(unit.open_ryr_sum);
    open_lcc += static_cast<double>(unit.open_lcc_sum);
    sparks += unit.sparks;
  }
  const double unit_steps = static_cast<double>(count) * static_cast<double>(steps);
  const double scale = issue_units / count * (1000.0 / milliseconds);
  return {name, cpu * scale, open_ryr / unit_steps, open_lcc / unit_steps,
          sparks / (count * milliseconds / 1000.0)};
}

template <Method method>
Result measure_library(std::int32_t count, double milliseconds) {
  return measure(method_names[static_cast<int>(method)], count, milliseconds,
                 [](std::vector<Unit>& units, std::int64_t steps) {
                   if (!run_library<method>(units, steps))
                     std::fprintf(stderr, "coupled: a launch failed\n");
                 });
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const double milliseconds = argc > 2 ? std::atof(argv[2]) : 500.0;
  if (count < 1 || !(milliseconds >= steps_per_launch * dt)) {
    std::fprintf(stderr, "usage: gating_coupled_bench [units >= 1 [milliseconds >= 10]]\n");
    return 2;
  }
  std::vector<Result> results;
  results.push_back(measure_library<Method::per_channel>(count, milliseconds));
  results.push_back(measure_library<Method::multinomial>(count, milliseconds));
  results.push_back(measure_library<Method::gillespie>(count, milliseconds));
#ifdef COUPLED_HAS_CLOSED_FORM
  results.push_back(measure_library<Method::per_channel_closed>(count, milliseconds));
  results.push_back(measure_library<Method::multinomial_closed>(count, milliseconds));
#endif
  results.push_back(measure("hand_per_channel", count, milliseconds,
                            [](std::vector<Unit>& units, std::int64_t steps) {
                              run_hand_written(units, steps, hand_per_channel_step);
                            }));
  results.push_back(measure("hand_binomial", count, milliseconds,
                            [](std::vector<Unit>& units, std::int64_t steps) {
                              run_hand_written(units, steps, hand_binomial_step);
                            }));

  std::printf("coupled: %d units over %.0f ms, CPU-s per simulated s at %.0f units\n", count,
              milliseconds, issue_units);
  std::printf("%-26s %10s %12s %12s %14s %14s %14s\n", "method", "CPU-s", "open RyR", "open LCC",
              "sparks/unit/s", "/ per_channel", "/ binomial");
  const double per_channel = results.front().cpu_seconds_per_second;
  const double binomial = results.back().cpu_seconds_per_second;
  for (const Result& r : results)
    std::printf("%-26s %10.2f %12.4f %12.5f %14.4f %14.2f %14.2f\n", r.name.c_str(),
                r.cpu_seconds_per_second, r.mean_open_ryr, r.mean_open_lcc,
                r.sparks_per_unit_second, per_channel / r.cpu_seconds_per_second,
                binomial / r.cpu_seconds_per_second);
  return 0;
}
