// Step matrices per second, made one after another on one host thread as a kernel makes them
// for rates that change per cell and per step: the closed form of gate families
// (step_matrix_of) against uniformisation (step_matrix::compute) for the same scheme, at
//   n = 2  one gate (GateFamily{1, ...})
//   n = 5  the potassium channel's four gates (GateFamily{4, ...})
//   n = 8  the sodium channel's three and one gates (GateProduct{{3, ...}, {1, ...}})
// over 1024 opening rates spread from 0.01 to 10 per ms, steps of 0.1 ms. Items are matrices.
// The closing lines give the closed form's throughput over uniformisation's for each n.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "gating/gate_family.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"

namespace {

constexpr double dt = 0.1;  // ms
constexpr std::int32_t batch = 1024;

template <std::int32_t N>
struct Matrix {
  double p[N][N];
};

std::vector<double> opening_rates() {
  std::vector<double> rates;
  for (std::int32_t i = 0; i < batch; ++i) rates.push_back(0.01 + 9.99 * i / (batch - 1));
  return rates;
}

occtools::gating::GateFamily one_gate(double opening) { return {1, opening, 2.0}; }
occtools::gating::GateFamily four_gates(double opening) { return {4, opening, 0.125}; }
occtools::gating::GateProduct three_and_one_gates(double opening) {
  return {{3, opening, 4.0}, {1, 0.07, 1.0 / (1.0 + opening)}};
}

// The general scheme of a structured one, as step_matrix::compute takes it.
template <std::int32_t N, typename Scheme>
occtools::gating::rates::Rates general_scheme(const Scheme& scheme) {
  occtools::gating::Rates<N> sized;
  occtools::gating::rates_of(scheme, sized);
  occtools::gating::rates::Rates general;
  general.states = N;
  for (std::int32_t i = 0; i < N; ++i)
    for (std::int32_t j = 0; j < N; ++j) general.q[i][j] = sized.q[i][j];
  return general;
}

template <std::int32_t N, typename MakeScheme>
void closed_form(benchmark::State& state, MakeScheme make_scheme) {
  const std::vector<double> rates = opening_rates();
  Matrix<N> matrix;
  for (auto _ : state) {
    for (const double opening : rates) {
      occtools::gating::step_matrix_of(make_scheme(opening), dt, matrix);
      benchmark::DoNotOptimize(matrix);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// The rates of each scheme are made outside the timed loop, so that only exp(Q dt) is timed.
template <std::int32_t N, typename MakeScheme>
void uniformisation(benchmark::State& state, MakeScheme make_scheme) {
  std::vector<occtools::gating::rates::Rates> schemes;
  for (const double opening : opening_rates())
    schemes.push_back(general_scheme<N>(make_scheme(opening)));
  occtools::gating::step_matrix::Matrix matrix;
  for (auto _ : state) {
    for (const auto& scheme : schemes) {
      occtools::gating::step_matrix::compute(scheme, dt, matrix);
      benchmark::DoNotOptimize(matrix);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

template <std::int32_t N, typename MakeScheme>
void register_pair(MakeScheme make_scheme) {
  const std::string n = std::to_string(N);
  benchmark::RegisterBenchmark(("closed_form_n" + n).c_str(), [make_scheme](
                                                                  benchmark::State& state) {
    closed_form<N>(state, make_scheme);
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("uniformisation_n" + n).c_str(), [make_scheme](
                                                                     benchmark::State& state) {
    uniformisation<N>(state, make_scheme);
  })->Unit(benchmark::kMicrosecond);
}

void print_ratios(const bench_support::RatioReporter& reporter) {
  std::printf("%-4s %30s\n", "n", "closed form / uniformisation");
  for (const char* n : {"2", "5", "8"}) {
    const auto ratio = reporter.throughput_ratio(std::string("closed_form_n") + n,
                                                 std::string("uniformisation_n") + n);
    if (ratio) std::printf("%-4s %30.2f\n", n, *ratio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_pair<2>(one_gate);
  register_pair<5>(four_gates);
  register_pair<8>(three_and_one_gates);
  return bench_support::run_with_ratios(argc, argv, print_ratios);
}
