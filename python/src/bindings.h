// The parts of the extension occtools._core, each registered on the module by its own file.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <mutex>

struct Saru;

namespace occtools_python {

// occupancy_table and read_table.
void bind_tables(nanobind::module_& module);
// The Ranking class.
void bind_ranking(nanobind::module_& module);
// The Streams class.
void bind_streams(nanobind::module_& module);
// The aggregated chain's generator and transient.
void bind_chain(nanobind::module_& module);
// step_matrix and the library's potassium rates.
void bind_rates(nanobind::module_& module);
// The closed-form step matrices and general rates of families of gates.
void bind_gates(nanobind::module_& module);
// The stepper of arrays of cells.
void bind_step(nanobind::module_& module);

// The records of a _Streams in device memory, one per generator, and the lock that its draws
// and copies of the records hold: a call that moves the records holds it too.
struct StreamRecords {
  Saru* records;
  std::int32_t count;
  std::mutex* lock;
};

// The records of `streams`, a _Streams; nanobind's cast error (TypeError) for another object.
// Requires the GIL.
StreamRecords stream_records(nanobind::handle streams);

}  // namespace occtools_python
