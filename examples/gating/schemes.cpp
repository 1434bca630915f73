// The schemes of independent gates and the potassium gate's rate functions.
#include "schemes.h"

#include <cmath>

namespace gating {

Scheme independent_gates(std::int32_t gates, double opening, double closing) {
  Scheme scheme;
  scheme.states = gates + 1;
  for (std::int32_t open = 0; open < gates; ++open) {
    scheme.rates[open][open + 1] = (gates - open) * opening;
    scheme.rates[open + 1][open] = (open + 1) * closing;
  }
  return scheme;
}

double potassium_alpha_n(double v) {
  // 0.01 (10 - v) / (exp((10 - v) / 10) - 1) = 0.1 x / (e^x - 1) with x = (10 - v) / 10, whose
  // limit at x = 0 is 0.1; expm1 keeps the quotient exact near it.
  const double x = (10.0 - v) / 10.0;
  return x == 0.0 ? 0.1 : 0.1 * x / std::expm1(x);
}

double potassium_beta_n(double v) { return 0.125 * std::exp(-v / 80.0); }

}  // namespace gating
