// Structured schemes from Python: families of identical gates and products of two, their
// closed-form step matrices and their general rates, one per cell of a stack of rates, as
// NumPy arrays with the bits of gate_family.h's calls. Each refusal raises ValueError with the
// library's reason: the gate counts and the step before any cell, a cell's rates naming it.
#include <nanobind/ndarray.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.h"
#include "gating/gate_family.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

namespace gating = occtools::gating;
using gating::Status;

// One row per cell: opening and closing of the first family, then of the second (a product).
using RateRows = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Stack = nb::ndarray<nb::numpy, double, nb::ndim<3>, nb::c_contig>;

// The structure of the gate counts with a cell's rates.
gating::GateFamily family_of(std::int32_t gates, const double* rates) {
  return {gates, rates[0], rates[1]};
}

gating::GateProduct product_of(const std::vector<std::int32_t>& gates, const double* rates) {
  return {family_of(gates[0], rates), family_of(gates[1], rates + 2)};
}

// The package passes counts below 1 as 0, and above 15 as 16, refused the same way.
std::string count_named(std::int32_t gates) {
  if (gates < 1) return "no";
  return gates < gating::max_states ? std::to_string(gates) : std::to_string(gates) + " or more";
}

std::string counts_named(const std::vector<std::int32_t>& gates) {
  if (gates.size() == 1) return "GateFamily of " + count_named(gates[0]) + " gates";
  return "GateProduct of " + count_named(gates[0]) + " and " + count_named(gates[1]) + " gates";
}

// The cells' structures, by cell, from their rows of rates; without the GIL.
struct Cells {
  const std::vector<std::int32_t>& gates;
  const double* rates;
  std::size_t cells;

  template <typename Each>
  Status for_each(Each&& each) const {
    const std::size_t per_cell = 2 * gates.size();
    for (std::size_t cell = 0; cell < cells; ++cell) {
      const double* row = rates + cell * per_cell;
      const Status status = gates.size() == 1 ? each(cell, family_of(gates[0], row))
                                              : each(cell, product_of(gates, row));
      if (status != Status::ok) return status;
    }
    return Status::ok;
  }
};

// Fills a (cells, n, n) stack, cell by cell, by fill.template operator()<n>(structure, out)
// -> Status, the sized call picked once for all cells, without the GIL. The counts are checked
// first, with zero rates; a cell's refusal names the cell when the rates are `stacked`.
template <typename Fill>
Stack per_cell(const std::vector<std::int32_t>& gates, const RateRows& rates, bool stacked,
               const Fill& fill) {
  if (gates.size() != 1 && gates.size() != 2)
    throw std::invalid_argument("a structured scheme has one or two families of gates");
  if (rates.shape(1) != 2 * gates.size())
    throw std::invalid_argument("each cell needs an opening and a closing rate per family");
  const double no_rates[4] = {};
  const Status counts = gates.size() == 1 ? gating::check(family_of(gates[0], no_rates))
                                          : gating::check(product_of(gates, no_rates));
  if (counts != Status::ok)
    throw std::invalid_argument(counts_named(gates) + ": " + gating::message(counts));
  const auto n = std::size_t(gates.size() == 1 ? gating::states_of(family_of(gates[0], no_rates))
                                               : gating::states_of(product_of(gates, no_rates)));
  const Cells cells{gates, rates.data(), rates.shape(0)};
  auto* values = new std::vector<double>(cells.cells * n * n);
  nb::capsule owner(values, [](void* p) noexcept { delete static_cast<std::vector<double>*>(p); });
  std::size_t refused = 0;
  Status status;
  {
    nb::gil_scoped_release unlocked;
    status = gating::with_state_count(std::int32_t(n), [&]<std::int32_t N>() {
      if constexpr (N < 2) {
        return Status::bad_state_count;  // no family or product has fewer than 2 states
      } else {
        return cells.for_each([&](std::size_t cell, const auto& structure) {
          refused = cell;
          return fill.template operator()<N>(structure, values->data() + cell * N * N);
        });
      }
    });
  }
  if (status != Status::ok)
    throw std::invalid_argument((stacked ? "cell " + std::to_string(refused) + ": " : "") +
                                gating::message(status));
  return Stack(values->data(), {cells.cells, n, n}, owner);
}

template <std::int32_t N>
struct SizedMatrix {
  double p[N][N];
};

// The closed-form step matrices exp(Q dt), by the sized step_matrix_of.
Stack step_matrices(const std::vector<std::int32_t>& gates, const RateRows& rates, double dt,
                    bool stacked) {
  if (const Status step = gating::rates::check_step(dt); step != Status::ok)
    throw std::invalid_argument(gating::message(step));
  return per_cell(gates, rates, stacked,
                  [dt]<std::int32_t N>(const auto& structure, double* out) {
                    SizedMatrix<N> matrix;
                    const Status status = gating::step_matrix_of(structure, dt, matrix);
                    if (status == Status::ok) std::copy_n(&matrix.p[0][0], N * N, out);
                    return status;
                  });
}

// The general schemes, by the sized rates_of, with each diagonal entry minus its row's exit
// rate (as occtools.potassium_rates gives it), so that the rows add up to 0.
Stack general_rates(const std::vector<std::int32_t>& gates, const RateRows& rates, bool stacked) {
  return per_cell(gates, rates, stacked, []<std::int32_t N>(const auto& structure, double* out) {
    gating::Rates<N> scheme;
    const Status status = gating::rates_of(structure, scheme);
    for (std::int32_t i = 0; i < N && status == Status::ok; ++i)
      for (std::int32_t j = 0; j < N; ++j)
        out[i * N + j] = i == j ? -gating::rates::exit_rate(scheme, i) : scheme.q[i][j];
    return status;
  });
}

}  // namespace

void bind_gates(nb::module_& module) {
  module.def("_gate_step_matrices", &step_matrices, nb::arg("gates"), nb::arg("rates"),
             nb::arg("dt"), nb::arg("stacked"));
  module.def("_gate_rates", &general_rates, nb::arg("gates"), nb::arg("rates"),
             nb::arg("stacked"));
}

}  // namespace occtools_python
