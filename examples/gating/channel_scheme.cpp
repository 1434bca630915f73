// A channel's scheme and its step matrix: in closed form for gates, by uniformisation for rates.
#include "channel_scheme.h"

namespace simulation {

ChannelScheme::ChannelScheme(const occtools::gating::GateFamily& gates)
    : rates_(occtools::gating::rates::independent_gates(gates.gates, gates.opening, gates.closing)),
      gates_(gates) {}

occtools::gating::Status ChannelScheme::step_matrix(
    double dt, occtools::gating::step_matrix::Matrix& out) const {
  if (gates_) return occtools::gating::step_matrix_of(*gates_, dt, out);
  return occtools::gating::step_matrix::compute(rates_, dt, out);
}

}  // namespace simulation
