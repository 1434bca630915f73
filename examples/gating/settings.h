// The settings of a run of the reference simulation, as its command line gives them, each
// checked before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gating/rates.h>

#include "cell_grid.h"
#include "channel_scheme.h"
#include "currents.h"
#include "rate_expressions.h"

namespace simulation {

// A step of the clamp voltage: from step number `step` on (step k spans k dt to (k + 1) dt),
// the voltage is `voltage` mV of depolarisation from rest. The program has that one
// convention, the 1952 squid-axon papers': V = 0 at the resting potential (about -65 mV
// inside against outside), positive V depolarising.
struct VoltageStep {
  std::int64_t step = 0;
  double voltage = 0.0;
};

enum class SchemeKind { two_state, potassium, rates_file };

struct Settings {
  Method method = Method::per_channel;
  Drawing drawing = Drawing::in_kernel;
  SchemeKind scheme_kind = SchemeKind::potassium;
  std::string scheme_name = "potassium";  // the file's name for rates from a file
  RateFunctions rates_file_scheme;  // the file's scheme, for SchemeKind::rates_file
  std::int32_t channels = 10;
  GridShape grid{32, 32, 16};
  double dt = 0.1;                // ms
  std::int64_t steps = 200;       // the duration, in steps of dt
  std::int64_t record_every = 5;  // the recording interval, in steps of dt
  std::int32_t seed = 2026;
  double clamp = 40.0;  // mV of depolarisation from rest, until the protocol's first step
  std::vector<VoltageStep> protocol;  // in increasing step order, each after step 0
  std::string output = "gating_time_course.txt";
  // The first occupancies: every channel in state 1, or each cell's drawn from the
  // stationary law at the first voltage (steady_start.h).
  bool steady_start = false;
  // The conducting states, conductance and reversal potential, when the table has currents.
  std::optional<Conduction> conduction;
  // The .npy file of every cell's occupancy at every record (cells_file.h), or empty for none.
  std::string cells_output;

  // The scheme that holds at `voltage` mV: the potassium channel's rates depend on it, the
  // two-state channel's do not, a rates file's may. The built-in schemes are families of
  // identical gates (one gate; four n gates), stepped in closed form; a rates file's scheme
  // is general. Requires a voltage of the run (whose rates parse_command_line has checked).
  ChannelScheme scheme_at(double voltage) const;
  // The number of cells of the grid.
  std::int64_t grid_cells() const { return std::int64_t{grid.nx} * grid.ny * grid.nz; }
  // The number of states of the scheme.
  std::int32_t states() const;
  // Whether the scheme's rates depend on the voltage.
  bool voltage_dependent() const;
  // The voltage during step k.
  double voltage_at(std::int64_t step) const;
  // The first step after step k at which the voltage steps, or `steps` if none does.
  std::int64_t next_voltage_step(std::int64_t step) const;
};

// What the command line asks for: a run with these settings, the usage text, or nothing it
// can use, with the message that says why.
struct HelpRequest {};
struct Refusal {
  std::string message;
};
using CommandLine = std::variant<Settings, HelpRequest, Refusal>;

// Reads the options after the program's name. Every option takes one value, as `--name value`
// or `--name=value`; an option given twice, an unknown one, a value missing or out of range
// is refused. A rates file named by --scheme is read here.
CommandLine parse_command_line(std::span<const std::string_view> arguments);

// The usage text that --help prints.
std::string_view usage();

// The settings as `# `-led lines of the output's header, one setting or group per line.
std::vector<std::string> describe(const Settings& settings);

}  // namespace simulation
