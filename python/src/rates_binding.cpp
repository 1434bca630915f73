// The library's step matrices exp(Q dt), one per scheme of a stack, and its potassium rates,
// as NumPy arrays: the same bits as the C++ calls, each refusal raised with the library's reason.
#include <nanobind/ndarray.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "scheme_arrays.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

namespace gating = occtools::gating;

using RateStack = nb::ndarray<const double, nb::ndim<3>, nb::c_contig, nb::device::cpu>;
using Square = nb::ndarray<nb::numpy, double, nb::ndim<2>, nb::c_contig>;
using Stack = nb::ndarray<nb::numpy, double, nb::ndim<3>, nb::c_contig>;

// An array over `values`, which it keeps alive, of the given shape.
template <typename Array, std::size_t Rank>
Array array_owning(std::vector<double> values, const std::size_t (&shape)[Rank]) {
  auto* held = new std::vector<double>(std::move(values));
  nb::capsule owner(held, [](void* p) noexcept { delete static_cast<std::vector<double>*>(p); });
  return Array(held->data(), Rank, shape, owner);
}

// exp(Q[k] dt) for every k, by step_matrix::of; its refusal, for the first k refused, names k.
Stack step_matrices(const RateStack& q, double dt) {
  const std::size_t schemes = q.shape(0);
  const std::size_t n = q.shape(1);
  if (q.shape(2) != n)
    throw std::invalid_argument("Q must hold square matrices of rates, not " + std::to_string(n) +
                                " x " + std::to_string(q.shape(2)));
  if (n < 1 || n > std::size_t(gating::max_states))
    throw std::invalid_argument(std::string("step matrix: ") +
                                gating::message(gating::Status::bad_state_count));
  std::vector<double> p(schemes * n * n);
  {
    nb::gil_scoped_release unlocked;
    for (std::size_t k = 0; k < schemes; ++k) {
      gating::step_matrix::Matrix matrix;
      try {
        matrix = gating::step_matrix::of(scheme_of(q.data() + k * n * n, std::int32_t(n)), dt);
      } catch (const std::invalid_argument& refusal) {
        throw std::invalid_argument("Q[" + std::to_string(k) + "]: " + refusal.what());
      }
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) p[(k * n + i) * n + j] = matrix.p[i][j];
    }
  }
  return array_owning<Stack>(std::move(p), {schemes, n, n});
}

// The rates of the 1952 squid-axon potassium channel at v mV of depolarisation from rest, as
// rates::potassium gives them, with each diagonal entry minus its row's exit rate.
Square potassium_rates(double v) {
  const gating::rates::Rates scheme = gating::rates::potassium(gating::rates::potassium_alpha_n(v),
                                                               gating::rates::potassium_beta_n(v));
  const auto n = std::size_t(scheme.states);
  std::vector<double> q(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      q[i * n + j] = i == j ? -gating::rates::exit_rate(scheme, std::int32_t(i)) : scheme.q[i][j];
  return array_owning<Square>(std::move(q), {n, n});
}

}  // namespace

void bind_rates(nb::module_& module) {
  module.def("_step_matrices", &step_matrices, nb::arg("q"), nb::arg("dt"));
  module.def("_potassium_rates", &potassium_rates, nb::arg("v"));
}

}  // namespace occtools_python
