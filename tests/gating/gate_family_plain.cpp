// The closed-form step matrices of gate_family_cases.h as plain C++, in a shared library of its
// own for each set of flags (GATE_FAMILY_ENTRY names its one export). Hidden visibility keeps
// every inline function inside the library, so each library runs the code its own flags made.
#include "tests/gating/gate_family_cases.h"

extern "C" __attribute__((visibility("default"))) void GATE_FAMILY_ENTRY(double* out) {
  gate_family_cases::fill(out);
}
