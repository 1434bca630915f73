// The steppers' names of the previous release, before everything kernel-side moved into
// occtools::gating: rates::, per_channel::, multinomial::, gillespie::, binomial::,
// step_matrix::, ieee_math:: and occupancy_chain:: at the global scope. They stay for one
// release as aliases of the namespaces in occtools::gating, and go in the next.
//
// Define OCC_GATING_NO_LEGACY_NAMES before including any gating header (or on the compiler's
// command line) to leave them out, and so find every use of the old names now.
#pragma once

#ifndef OCC_GATING_NO_LEGACY_NAMES

namespace occtools::gating {
namespace rates {}
namespace per_channel {}
namespace multinomial {}
namespace gillespie {}
namespace binomial {}
namespace step_matrix {}
namespace ieee_math {}
namespace occupancy_chain {}
}  // namespace occtools::gating

namespace rates = occtools::gating::rates;
namespace per_channel = occtools::gating::per_channel;
namespace multinomial = occtools::gating::multinomial;
namespace gillespie = occtools::gating::gillespie;
namespace binomial = occtools::gating::binomial;
namespace step_matrix = occtools::gating::step_matrix;
namespace ieee_math = occtools::gating::ieee_math;
namespace occupancy_chain = occtools::gating::occupancy_chain;

#endif
