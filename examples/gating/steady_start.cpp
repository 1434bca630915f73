// The stationary law of a scheme, and the cells' first occupancies drawn from it.
#include "steady_start.h"

#include <gating/binomial.h>
#include <gpu/gpu.h>
#include <gpurng/saru.h>
#include <modules/error_codes.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "cell_grid.h"

namespace simulation {

namespace {

// A pivot below this, relative to the largest rate, leaves the equations without one solution.
constexpr double singular_pivot = 1e-12;

}  // namespace

std::optional<std::vector<double>> stationary_law(const occtools::gating::rates::Rates& scheme) {
  const std::int32_t n = scheme.states;
  // The equations sum_i pi_i Q[i][j] = 0 for j < n - 1, and sum_i pi_i = 1, one row each.
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  double largest = 0.0;
  for (std::int32_t j = 0; j + 1 < n; ++j)
    for (std::int32_t i = 0; i < n; ++i) {
      a[j][i] = i == j ? -occtools::gating::rates::exit_rate(scheme, i) : scheme.q[i][j];
      largest = std::max(largest, std::abs(a[j][i]));
    }
  for (std::int32_t i = 0; i <= n; ++i) a[n - 1][i] = 1.0;
  const double tolerance = singular_pivot * std::max(1.0, largest);
  for (std::int32_t column = 0; column < n; ++column) {
    std::int32_t pivot = column;
    for (std::int32_t r = column + 1; r < n; ++r)
      if (std::abs(a[r][column]) > std::abs(a[pivot][column])) pivot = r;
    if (std::abs(a[pivot][column]) < tolerance) return std::nullopt;
    std::swap(a[pivot], a[column]);
    for (std::int32_t r = 0; r < n; ++r) {
      if (r == column || a[r][column] == 0.0) continue;
      const double factor = a[r][column] / a[column][column];
      for (std::int32_t c = column; c <= n; ++c) a[r][c] -= factor * a[column][c];
    }
  }
  std::vector<double> law(n);
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum += law[i] = std::max(0.0, a[i][n] / a[i][i]);
  for (double& p : law) p /= sum;
  return law;
}

// Each cell's occupancy by conditional binomials from its own record: for the states 1 to
// n - 1 in order, the channels not yet placed (whether or not any are left) go to the state
// with its probability among the states from it on; state n takes the rest. The records then
// go on from there, so the run's steps draw after these.
std::int32_t CellGrid::draw_occupancies(std::span<const double> law) {
  const std::int32_t states = ranking_.states();
  if (static_cast<std::int32_t>(law.size()) != states) return error_codes::err_invalid_data_setting;
  std::vector<Saru> records(static_cast<std::size_t>(cells_));
  std::vector<std::int64_t> rows(records.size());
  if (cudaDeviceSynchronize() != cudaSuccess ||
      cudaMemcpy(records.data(), records_, records.size() * sizeof(Saru),
                 cudaMemcpyDeviceToHost) != cudaSuccess)
    return error_codes::err_cuda_execute;
  const math_utility::OccupancyRankingView view = ranking_.view();
  std::vector<std::int32_t> occupancy(static_cast<std::size_t>(states));
  for (std::size_t cell = 0; cell < records.size(); ++cell) {
    std::int32_t left = ranking_.channels();
    double mass = 1.0;  // the probability of the states from s on
    for (std::int32_t s = 0; s + 1 < states; ++s) {
      const double p = mass > 0.0 ? std::min(1.0, law[s] / mass) : 1.0;
      occupancy[s] = occtools::gating::binomial::draw(left, p, records[cell]);
      left -= occupancy[s];
      mass -= law[s];
    }
    occupancy[states - 1] = left;
    rows[cell] = view.row_of(occupancy.data());
  }
  const bool copied =
      cudaMemcpy(records_, records.data(), records.size() * sizeof(Saru),
                 cudaMemcpyHostToDevice) == cudaSuccess &&
      cudaMemcpy(rows_, rows.data(), rows.size() * sizeof(std::int64_t),
                 cudaMemcpyHostToDevice) == cudaSuccess;
  return copied ? error_codes::success : error_codes::err_cuda_execute;
}

}  // namespace simulation
