// occtools._core: the compiled half of the occtools package. The package's Python modules
// check and convert their arguments and hand them to these functions.
#include "bindings.h"

NB_MODULE(_core, module) {
  module.doc() = "The compiled half of occtools; use the functions of the occtools package.";
  occtools_python::bind_tables(module);
  occtools_python::bind_ranking(module);
  occtools_python::bind_streams(module);
  occtools_python::bind_chain(module);
  occtools_python::bind_rates(module);
  occtools_python::bind_gates(module);
  occtools_python::bind_step(module);
}
