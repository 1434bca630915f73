// The same-bits cells as plain C++, compiled into a shared library of its own for each set of
// flags (BITS_ENTRY names its one export). Hidden visibility keeps every inline function of
// the steppers inside the library, so each library runs the code its own flags made.
#include <memory>

#include "tests/gating/bits_cells.h"

extern "C" __attribute__((visibility("default"))) void BITS_ENTRY(std::int32_t method,
                                                                  bits_cells::Result* results) {
  const auto table = std::make_unique<bits_cells::Table>();
  for (std::int32_t cell = 0; cell < bits_cells::cells; ++cell)
    bits_cells::run(static_cast<bits_cells::Method>(method), cell, results[cell], *table);
}
