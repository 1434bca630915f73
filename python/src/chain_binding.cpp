// The aggregated chain of m channels over the occupancy table's rows: its sparse generator and
// its transient, computed without the GIL, each refusal raised with the chain's own reason.
#include <nanobind/ndarray.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "gating/occupancy_chain.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

using Doubles = nb::ndarray<const double, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Rates = nb::ndarray<const double, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

template <typename Element>
using Owned = nb::ndarray<nb::numpy, Element, nb::c_contig>;

// An array over the elements of `values`, which it keeps alive, of shape `shape`.
template <typename Element>
Owned<Element> array_owning(std::vector<Element> values, std::initializer_list<std::size_t> shape) {
  auto* held = new std::vector<Element>(std::move(values));
  nb::capsule owner(held, [](void* p) noexcept { delete static_cast<std::vector<Element>*>(p); });
  return Owned<Element>(held->data(), shape.size(), shape.begin(), owner);
}

void raise_unless_success(occtools::gating::occupancy_chain::Status status) {
  if (status == occtools::gating::occupancy_chain::Status::ok) return;
  if (status == occtools::gating::occupancy_chain::Status::out_of_memory) throw std::bad_alloc();
  throw std::invalid_argument(std::string(occtools::gating::occupancy_chain::status_text(status)));
}

std::span<const double> span_of(const Rates& rates) {
  return {rates.data(), rates.shape(0) * rates.shape(1)};
}

// (row_pointers, columns, values, rows) of the generator of m channels with the rates q.
nb::tuple aggregated_generator(std::int32_t m, const Rates& q) {
  occtools::gating::occupancy_chain::Generator generator;
  occtools::gating::occupancy_chain::Status status;
  {
    nb::gil_scoped_release unlocked;
    status = occtools::gating::occupancy_chain::aggregated_generator(
        m, static_cast<std::int32_t>(q.shape(0)), span_of(q), generator);
  }
  raise_unless_success(status);
  const std::size_t entries = generator.values.size();
  const auto row_pointers = generator.row_pointers.size();
  return nb::make_tuple(array_owning(std::move(generator.row_pointers), {row_pointers}),
                        array_owning(std::move(generator.columns), {entries}),
                        array_owning(std::move(generator.values), {entries}), generator.rows);
}

// The distributions at `times`, one row per time.
Owned<double> transient(std::int32_t m, const Rates& q, const Doubles& p0, const Doubles& times) {
  std::vector<double> distributions;
  occtools::gating::occupancy_chain::Status status;
  {
    nb::gil_scoped_release unlocked;
    status = occtools::gating::occupancy_chain::transient(
        m, static_cast<std::int32_t>(q.shape(0)), span_of(q), {p0.data(), p0.shape(0)},
        {times.data(), times.shape(0)}, distributions);
  }
  raise_unless_success(status);
  return array_owning(std::move(distributions), {times.shape(0), p0.shape(0)});
}

}  // namespace

void bind_chain(nb::module_& module) {
  module.def("_aggregated_generator", &aggregated_generator, nb::arg("m"), nb::arg("q"));
  module.def("_transient", &transient, nb::arg("m"), nb::arg("q"), nb::arg("p0"), nb::arg("times"));
}

}  // namespace occtools_python
