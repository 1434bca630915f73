// occtools.step's compiled half: the arrays of cells moved in place by the kernel of
// cell_kernel.h, launched through the portability header on the host stand-in's threads with
// the GIL released and the streams' lock held. A refusal, of the arguments or of the stepper
// in any cell, raises ValueError with the library's message and leaves every vector and every
// record as it was.
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.h"
#include "cell_kernel.h"
#include "scheme_arrays.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

namespace gating = occtools::gating;
using cell_kernel::Cells;
using gating::Status;

using CellVectors = nb::ndarray<std::int32_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Stack = nb::ndarray<const double, nb::ndim<3>, nb::c_contig, nb::device::cpu>;

enum class Method { per_channel, multinomial, gillespie };

// Small blocks, so that the stand-in spreads even a few hundred cells over its threads.
constexpr unsigned int threads_per_block = 32;

Method method_named(const std::string& name) {
  if (name == "per_channel") return Method::per_channel;
  if (name == "multinomial") return Method::multinomial;
  if (name == "gillespie") return Method::gillespie;
  throw std::invalid_argument("method must be 'per_channel', 'multinomial' or 'gillespie', not '" +
                              name + "'");
}

void refuse_unless_ok(Status status) {
  if (status != Status::ok) throw std::invalid_argument(gating::message(status));
}

// The cells' count and states, checked against the streams and the matrices or rates, which
// hold one States x States block for all cells or one per cell.
struct Shape {
  std::int32_t cells;
  std::int32_t states;
  bool shared;
};

Shape shape_of(const CellVectors& x, const StreamRecords& streams, const Stack& blocks,
               const char* name, std::int32_t steps) {
  const std::size_t cells = x.shape(0);
  const std::size_t states = x.shape(1);
  if (cells < 1 || cells > std::size_t(std::numeric_limits<std::int32_t>::max()))
    throw std::invalid_argument("x must hold 1 to 2^31 - 1 cells, not " + std::to_string(cells));
  if (states < 1 || states > std::size_t(gating::max_states))
    throw std::invalid_argument(gating::message(Status::bad_state_count));
  if (std::size_t(streams.count) != cells)
    throw std::invalid_argument("the streams hold " + std::to_string(streams.count) +
                                " generators for " + std::to_string(cells) +
                                " cells: give one generator per cell");
  if (blocks.shape(1) != states || blocks.shape(2) != states ||
      (blocks.shape(0) != 1 && blocks.shape(0) != cells))
    throw std::invalid_argument(std::string(name) + " must be of shape (" + std::to_string(states) +
                                ", " + std::to_string(states) + ") or (" + std::to_string(cells) +
                                ", " + std::to_string(states) + ", " + std::to_string(states) +
                                ") for x of shape (" + std::to_string(cells) + ", " +
                                std::to_string(states) + ")");
  if (steps < 0)
    throw std::invalid_argument("steps must be 0 or more, not " + std::to_string(steps));
  return {std::int32_t(cells), std::int32_t(states), blocks.shape(0) == 1};
}

// The statuses and saved vectors and records of a launch, kept by each calling thread for its
// later calls.
struct Scratch {
  std::vector<std::int32_t> statuses;
  std::vector<std::int32_t> saved_x;
  std::vector<Saru> saved_records;
};

Cells cells_of(CellVectors& x, const StreamRecords& streams, Shape shape, std::int32_t steps) {
  thread_local Scratch scratch;
  const auto cells = std::size_t(shape.cells);
  scratch.statuses.resize(std::max(scratch.statuses.size(), cells));
  scratch.saved_x.resize(std::max(scratch.saved_x.size(), cells * std::size_t(shape.states)));
  scratch.saved_records.resize(std::max(scratch.saved_records.size(), cells));
  return {x.data(),
          streams.records,
          shape.cells,
          steps,
          scratch.statuses.data(),
          scratch.saved_x.data(),
          scratch.saved_records.data()};
}

// The kernel launched over the cells, for their number of states.
template <typename Stepper>
hostcuda::cudaError_t launch(const Cells& cells, const Stepper& stepper, std::int32_t states) {
  const dim3 grid((static_cast<unsigned int>(cells.cells) + threads_per_block - 1) /
                  threads_per_block);
  const dim3 block(threads_per_block);
  return gating::with_state_count(states, [&]<std::int32_t N>() {
    return gpu::launch<cell_kernel::step_cells<N, Stepper>>(grid, block, cells, stepper);
  });
}

// The first cell that the launch refused, or -1.
std::int64_t first_refused(const Cells& cells) {
  std::int32_t* const end = cells.statuses + cells.cells;
  const std::int32_t* found = std::find_if(
      cells.statuses, end, [](std::int32_t s) { return s != std::int32_t(Status::ok); });
  return found == end ? -1 : found - cells.statuses;
}

void restore(const Cells& cells, std::int32_t states) {
  std::copy_n(cells.saved_x, std::size_t(cells.cells) * std::size_t(states), cells.x);
  std::copy_n(cells.saved_records, std::size_t(cells.cells), cells.records);
}

// Moves the cells by the stepper without the GIL; raises what the launch or a cell refused,
// with every cell as it was.
template <typename Stepper>
void run(CellVectors& x, const StreamRecords& streams, Shape shape, std::int32_t steps,
         const Stepper& stepper) {
  const Cells cells = cells_of(x, streams, shape, steps);
  hostcuda::cudaError_t launched;
  std::int64_t refused = -1;
  {
    nb::gil_scoped_release unlocked;
    const std::lock_guard lock(*streams.lock);
    launched = launch(cells, stepper, shape.states);
    if (launched == hostcuda::cudaSuccess) refused = first_refused(cells);
    if (refused >= 0) restore(cells, shape.states);
  }
  if (launched != hostcuda::cudaSuccess) {
    hostcuda::cudaGetLastError();
    throw std::runtime_error(std::string("the cells cannot be moved: ") +
                             hostcuda::cudaGetErrorString(launched));
  }
  if (refused >= 0)
    throw std::invalid_argument("cell " + std::to_string(refused) + ": " +
                                gating::message(Status(cells.statuses[refused])));
}

// Moves the cells by the method's table: one made here from a shared matrix, or one per cell
// made by the cell's thread from the matrix that `matrices` gives it.
template <typename Table, typename Matrices>
void run_by_table(CellVectors& x, const StreamRecords& streams, Shape shape, std::int32_t steps,
                  const gating::step_matrix::Matrix* shared, Matrices matrices) {
  if (shared == nullptr) {
    run(x, streams, shape, steps, cell_kernel::TablePerCell<Table, Matrices>{matrices});
    return;
  }
  const auto table = std::make_unique<Table>();
  refuse_unless_ok(make_table(*shared, *table));
  run(x, streams, shape, steps, cell_kernel::SharedTable<Table>{table.get()});
}

template <typename Matrices>
void run_by_method(Method method, CellVectors& x, const StreamRecords& streams, Shape shape,
                   std::int32_t steps, const gating::step_matrix::Matrix* shared,
                   Matrices matrices) {
  if (method == Method::per_channel)
    run_by_table<gating::per_channel::Table>(x, streams, shape, steps, shared, matrices);
  else
    run_by_table<gating::multinomial::Table>(x, streams, shape, steps, shared, matrices);
}

// occtools.step with step matrices P: per_channel or multinomial.
void step_by_matrix(CellVectors x, nb::handle streams, const std::string& method_name,
                    const Stack& p, std::int32_t steps) {
  const Method method = method_named(method_name);
  if (method == Method::gillespie)
    throw std::invalid_argument("the gillespie method steps by rates: give Q and dt, not P");
  const StreamRecords records = stream_records(streams);
  const Shape shape = shape_of(x, records, p, "P", steps);
  const auto shared = std::make_unique<gating::step_matrix::Matrix>();
  if (shape.shared) *shared = matrix_of(p.data(), shape.states);
  run_by_method(method, x, records, shape, steps, shape.shared ? shared.get() : nullptr,
                cell_kernel::CellMatrices{p.data()});
}

// occtools.step with rates Q and a step dt: every method.
void step_by_rates(CellVectors x, nb::handle streams, const std::string& method_name,
                   const Stack& q, double dt, std::int32_t steps) {
  const Method method = method_named(method_name);
  const StreamRecords records = stream_records(streams);
  const Shape shape = shape_of(x, records, q, "Q", steps);
  if (method == Method::gillespie) {
    if (shape.shared) {
      refuse_unless_ok(gating::rates::check(scheme_of(q.data(), shape.states)));
      refuse_unless_ok(gating::rates::check_step(dt));
    }
    const std::int64_t stride = shape.shared ? 0 : std::int64_t{shape.states} * shape.states;
    run(x, records, shape, steps, cell_kernel::GillespieRates{q.data(), stride, dt});
    return;
  }
  const auto shared = std::make_unique<gating::step_matrix::Matrix>();
  if (shape.shared)
    refuse_unless_ok(gating::step_matrix::compute(scheme_of(q.data(), shape.states), dt, *shared));
  run_by_method(method, x, records, shape, steps, shape.shared ? shared.get() : nullptr,
                cell_kernel::CellRates{q.data(), dt});
}

// For bench/python: the seconds of each of `repeats` bare launches of the per-channel kernel
// with the shared step matrix P, timed in C++, without the checks, the GIL's release and the
// undoing that occtools.step adds.
std::vector<double> launch_seconds(CellVectors x, nb::handle streams, const Stack& p,
                                   std::int32_t repeats) {
  const StreamRecords records = stream_records(streams);
  const Shape shape = shape_of(x, records, p, "P", 1);
  gating::per_channel::Table table;
  refuse_unless_ok(make_table(matrix_of(p.data(), shape.states), table));
  const cell_kernel::SharedTable<gating::per_channel::Table> stepper{&table};
  const Cells cells = cells_of(x, records, shape, 1);
  std::vector<double> seconds;
  for (std::int32_t r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    if (launch(cells, stepper, shape.states) != hostcuda::cudaSuccess)
      throw std::runtime_error("the launch was refused");
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return seconds;
}

}  // namespace

void bind_step(nb::module_& module) {
  module.def("_step_by_matrix", &step_by_matrix, nb::arg("x").noconvert(), nb::arg("streams"),
             nb::arg("method"), nb::arg("p"), nb::arg("steps"));
  module.def("_step_by_rates", &step_by_rates, nb::arg("x").noconvert(), nb::arg("streams"),
             nb::arg("method"), nb::arg("q"), nb::arg("dt"), nb::arg("steps"));
  module.def("_launch_seconds", &launch_seconds, nb::arg("x").noconvert(), nb::arg("streams"),
             nb::arg("p"), nb::arg("repeats"));
}

}  // namespace occtools_python
