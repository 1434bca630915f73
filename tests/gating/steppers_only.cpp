// An object that uses only the steppers, their sampler and exp(Q dt), as a user's kernel
// source does, for the check that it references no function of the platform's math library.
#include "gating/binomial.h"
#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/per_channel.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpurng/saru.h"

rates::Status step_per_channel(double v, std::int32_t channels, std::int32_t* x, Saru& saru,
                               multinomial::Table& table) {
  step_matrix::Matrix matrix;
  const rates::Rates scheme =
      rates::potassium(rates::potassium_alpha_n(v), rates::potassium_beta_n(v));
  if (const rates::Status status = step_matrix::compute(scheme, 0.1, matrix);
      status != rates::Status::ok)
    return status;
  if (const rates::Status status = multinomial::make_table(matrix, table);
      status != rates::Status::ok)
    return status;
  if (const rates::Status status = per_channel::step(table.channels, channels, x, saru);
      status != rates::Status::ok)
    return status;
  return multinomial::step(table, channels, x, saru);
}

rates::Status step_gillespie(const rates::Rates& scheme, double dt, std::int32_t channels,
                             std::int32_t* x, Saru& saru) {
  return gillespie::step(scheme, dt, channels, x, saru);
}

std::int32_t draw_binomial(std::int32_t k, double p, Saru& saru) {
  return binomial::draw(k, p, saru);
}
