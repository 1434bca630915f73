// The one status of the steppers, their step matrices and the aggregated chain: ok, or why a
// call refused. Kernel code cannot throw, so every call of gating/ that can refuse returns one,
// and a refused call leaves what it was given (occupancy vector, Saru record, output) as it was.
// message() gives a sentence for the user, on the host and on the device alike.
#pragma once

#include "gating/legacy_names.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating {

enum class Status : std::int32_t {
  ok = 0,
  // The steppers and step matrices (kernel-side).
  bad_state_count,    // the scheme's state count is not 1 to 16
  bad_rate,           // a rate q[i][j] (i != j) is negative or not finite
  bad_step,           // the step length dt is negative or not finite
  bad_occupancy,      // an entry of x is negative, or the entries do not add up to the channels
  bad_probabilities,  // a step matrix has an entry outside [0, 1] or a row not adding up to 1
  too_many_events,    // a Gillespie step's expected events exceed its limit, or overflow
  cap_reached,        // a stepper's loop reached its cap, a chance below 2^-64 per call
  // The aggregated chain (host).
  channels_negative,     // m < 0
  states_out_of_range,   // n < 1 or n > 16
  rates_length,          // rates does not hold n x n values
  rate_invalid,          // an off-diagonal rate is negative, infinite or NaN
  total_rate_overflow,   // the chain's largest exit rate exceeds half the largest double
  table_too_large,       // too many rows or stored entries for the chain
  distribution_length,   // p0 does not hold one value per row
  distribution_invalid,  // p0 has a negative or non-finite entry, or does not add up to 1
  time_invalid,          // a time is negative, infinite or NaN
  horizon_too_long,      // the largest time needs too many uniformisation steps
  output_too_large,      // times x rows exceeds the values a call returns
  work_too_large,        // generator entries x uniformisation steps exceed what a call takes on
  out_of_memory,         // the storage of the result or of the work cannot be obtained
#ifndef OCC_GATING_NO_LEGACY_NAMES
  success = ok,  // the chain's spelling of ok in the previous release
#endif
};

// What went wrong, in a sentence.
OCC_HOST_DEVICE inline const char* message(Status status) {
  switch (status) {
    case Status::ok: return "success";
    case Status::bad_state_count: return "the state count is not 1 to 16";
    case Status::bad_rate: return "a transition rate is negative or not finite";
    case Status::bad_step: return "the step length is negative or not finite";
    case Status::bad_occupancy:
      return "the occupancy vector has a negative entry or does not add up to the channels";
    case Status::bad_probabilities:
      return "the step matrix has an entry outside [0, 1] or a row that does not add up to 1";
    case Status::too_many_events:
      return "the step's expected transitions (channels x the largest exit rate x dt) exceed "
             "the Gillespie stepper's limit or overflow";
    case Status::cap_reached:
      return "the stepper reached the cap of its loop; the cell is as it was";
    case Status::channels_negative: return "the number of channels is negative";
    case Status::states_out_of_range: return "the number of states is not within 1 to 16";
    case Status::rates_length: return "the rates do not hold states x states values";
    case Status::rate_invalid: return "an off-diagonal rate is negative, infinite or NaN";
    case Status::total_rate_overflow:
      return "the chain's largest exit rate exceeds half the largest double";
    case Status::table_too_large:
      return "the occupancy table has more rows, or the generator more entries, than the chain "
             "takes on (10^7 rows, 2^28 entries bounded by rows x (n (n - 1) + 1))";
    case Status::distribution_length:
      return "the initial distribution does not hold one value per row of the table";
    case Status::distribution_invalid:
      return "the initial distribution has a negative, infinite or NaN entry, or its entries "
             "do not add up to 1 within 1e-12";
    case Status::time_invalid: return "a time is negative, infinite or NaN";
    case Status::horizon_too_long:
      return "the largest time needs more than 10^8 uniformisation steps";
    case Status::output_too_large: return "the distributions would hold more than 2^30 values";
    case Status::work_too_large:
      return "the generator's stored entries x the uniformisation steps of the times exceed "
             "3 x 10^10, a few minutes of one core: ask for fewer channels or states, or "
             "shorter times";
    case Status::out_of_memory: return "the storage of the result or its work cannot be obtained";
  }
  return "unknown status";
}

}  // namespace occtools::gating
