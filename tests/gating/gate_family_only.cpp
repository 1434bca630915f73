// An object that uses only the gate families' step matrices and schemes, as a user's kernel
// source does, for the check that it references no function of the platform's math library.
#include "gating/gate_family.h"

struct SodiumMatrix {
  double p[8][8];
};

occtools::gating::Status sodium_step_matrix(double alpha_m, double beta_m, double alpha_h,
                                            double beta_h, double dt, SodiumMatrix& out) {
  return occtools::gating::step_matrix_of(
      occtools::gating::GateProduct{{3, alpha_m, beta_m}, {1, alpha_h, beta_h}}, dt, out);
}

occtools::gating::Status potassium_scheme(double alpha_n, double beta_n,
                                          occtools::gating::Rates<5>& out) {
  return occtools::gating::rates_of(occtools::gating::GateFamily{4, alpha_n, beta_n}, out);
}

double one_minus_exp(double x) { return -occtools::gating::ieee_math::expm1(-x); }
