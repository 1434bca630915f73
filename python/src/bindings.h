// The parts of the extension occtools._core, each registered on the module by its own file.
#pragma once

#include <nanobind/nanobind.h>

namespace occtools_python {

// occupancy_table and read_table.
void bind_tables(nanobind::module_& module);
// The Ranking class.
void bind_ranking(nanobind::module_& module);
// The Streams class.
void bind_streams(nanobind::module_& module);
// The aggregated chain's generator and transient.
void bind_chain(nanobind::module_& module);

}  // namespace occtools_python
