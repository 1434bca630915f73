// The scheme of the grid's channels at one voltage, as the grid and the master equation step
// it: a family of identical gates, when the settings name the channel so (the built-in
// two-state and potassium schemes), whose step matrix is then made in closed form from each
// gate's 2 x 2 matrix; or general rates (a rates file), whose step matrix is made by
// uniformisation, whatever their numbers, since nothing guesses a structure from them.
#pragma once

#include <gating/gate_family.h>
#include <gating/rates.h>
#include <gating/status.h>
#include <gating/step_matrix.h>

#include <cstdint>
#include <optional>

namespace simulation {

class ChannelScheme {
 public:
  // General rates, stepped by occtools::gating::step_matrix::compute.
  explicit ChannelScheme(const occtools::gating::rates::Rates& rates) : rates_(rates) {}
  // A family of identical gates, stepped by occtools::gating::step_matrix_of. Its rates are
  // the family's general scheme, the bits of rates_of (as rates::independent_gates lays them
  // out, also for rates that rates_of refuses, so that rates::check refuses them too).
  explicit ChannelScheme(const occtools::gating::GateFamily& gates);

  // The general scheme: what the Gillespie stepper, the limits' checks and the stationary law
  // read.
  const occtools::gating::rates::Rates& rates() const { return rates_; }
  std::int32_t states() const { return rates_.states; }

  // Sets `out` to the step matrix P = exp(Q dt), in closed form for a family of gates, and
  // returns ok; or returns why it cannot be made (a rate or dt refused, too long a step for
  // uniformisation), `out` then as it was.
  occtools::gating::Status step_matrix(double dt, occtools::gating::step_matrix::Matrix& out) const;

 private:
  occtools::gating::rates::Rates rates_;
  std::optional<occtools::gating::GateFamily> gates_;
};

}  // namespace simulation
