// The current through a cell's channels, I = g N_open (V - E): N_open the channels in the
// conducting states, g the single channel's conductance in pS, V the voltage and E the
// reversal potential, both in mV of depolarisation from rest, so I is in fA (pS x mV),
// positive outward.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace simulation {

struct Conduction {
  std::vector<std::int32_t> states;  // the conducting states, numbered from 0, none twice
  double conductance = 0.0;          // pS
  double reversal = 0.0;             // mV from rest
};

// A record's current: the mean over the cells, the master equation's mean and the standard
// error of the simulated mean under it, |g (V - E)| sqrt(channels p (1 - p) / cells) with p
// the probability that one channel conducts (a cell's conducting channels are binomial).
struct Current {
  double mean = 0.0;
  double master = 0.0;
  double se = 0.0;
};

// The current at `voltage` mV from each state's mean channels per cell and the single
// channel's probabilities, in cells of `channels` channels.
Current current_of(const Conduction& conduction, double voltage, std::span<const double> means,
                   std::span<const double> probabilities, double channels, double cells);

// The columns that a record's current adds to the time course.
std::vector<std::string> current_columns();

// The states from "S[,S...]", numbered from 1 there, as `states` of a scheme of `scheme_states`
// states; false for a list that is empty, not numbers from 1 to scheme_states, or names one
// twice.
bool read_conducting_states(const std::string& text, std::int32_t scheme_states,
                            std::vector<std::int32_t>& states);

}  // namespace simulation
