// An object that uses only the steppers, their sampler and exp(Q dt), as a user's kernel
// source does, for the check that it references no function of the platform's math library.
#include "gating/binomial.h"
#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpurng/saru.h"

// Takes a voltage through the rates, the step matrix of a 0.1 step and the multinomial table to
// two steps of the same occupancy vector, while the functions after it forward to the Gillespie
// step and the binomial sampler. They have external linkage, so the compiler must emit them, with
// the templates they use, although nothing here calls them.
occtools::gating::rates::Status step_per_channel(double v, std::int32_t channels, std::int32_t* x,
                                                 Saru& saru,
                                                 occtools::gating::multinomial::Table& table) {
  occtools::gating::step_matrix::Matrix matrix;
  const occtools::gating::rates::Rates scheme = occtools::gating::rates::potassium(
      occtools::gating::rates::potassium_alpha_n(v), occtools::gating::rates::potassium_beta_n(v));
  // Each stage runs only if the one before it gave ok, so no table is made from a failed matrix
  // and no step is drawn from a failed table.
  if (const occtools::gating::rates::Status status =
          occtools::gating::step_matrix::compute(scheme, 0.1, matrix);
      status != occtools::gating::rates::Status::ok)
    return status;
  if (const occtools::gating::rates::Status status =
          occtools::gating::multinomial::make_table(matrix, table);
      status != occtools::gating::rates::Status::ok)
    return status;
  // The per-channel step reads the table held inside the multinomial one, so one make_table serves
  // both. Both steps advance x and saru, so x moves twice per call.
  if (const occtools::gating::rates::Status status =
          occtools::gating::per_channel::step(table.channels, channels, x, saru);
      status != occtools::gating::rates::Status::ok)
    return status;
  return occtools::gating::multinomial::step(table, channels, x, saru);
}

occtools::gating::rates::Status step_gillespie(const occtools::gating::rates::Rates& scheme,
                                               double dt, std::int32_t channels, std::int32_t* x,
                                               Saru& saru) {
  return occtools::gating::gillespie::step(scheme, dt, channels, x, saru);
}

std::int32_t draw_binomial(std::int32_t k, double p, Saru& saru) {
  return occtools::gating::binomial::draw(k, p, saru);
}
