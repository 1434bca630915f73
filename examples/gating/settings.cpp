// The command line of the reference simulation: each option's value read and checked, then the
// times converted to whole steps of dt.
#include "settings.h"

#include <gating/step_matrix.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "number_text.h"
#include "printable_text.h"
#include "scheme_file.h"
#include "steady_start.h"

namespace simulation {

namespace {

// Turns the command line into checked settings and answers questions about them during a run.
// parse_command_line first gathers each option's raw text in a map, so options may come in any
// order; read_settings then interprets them in the order their meanings depend on each other. The
// scheme comes before the conducting states, dt before the times, and the run's length before the
// voltage protocol. Each reader returns a refusal or nothing, and the first refusal ends the work.
// The checks made there are what later lets scheme_at build a scheme at the run's voltages without
// handling errors.
constexpr std::int64_t most_cells = std::numeric_limits<std::int32_t>::max();
// Small enough that a double holds each whole step count up to it exactly, which whole_steps
// relies on when it rounds and casts.
constexpr std::int64_t most_steps = std::numeric_limits<std::int32_t>::max();
// How far a time may be from a whole number n of steps, in units of max(1, n) steps, and still
// be taken as n steps: the rounding of the two decimal times and of their quotient (such as
// 0.3 / 0.1 = 2.9999999999999996), which stays within 1.5 ulp of n. Up to most_steps steps the
// bound is below 2e-6 of a step, so that a time half a step (or any visible part of one) off
// a whole number is refused.
constexpr double step_tolerance = 4 * std::numeric_limits<double>::epsilon();
// The two-state channel, one gate, opens at 0.5 and closes at 1.0 per ms.
constexpr double two_state_opening = 0.5;
// The usage text and the run's description do not read these constants: the 0.5 and 1.0 quoted in
// the usage must be changed with them.
constexpr double two_state_closing = 1.0;

// The defaults are written out by hand here. Those of --duration and --record-every must agree
// with the 20.0 and 0.5 in read_times.
constexpr std::string_view usage_text =
    R"(usage: gating [option value]...

The reference simulation of stochastic channel gating: a grid of cells, each holding the same
number of identical channels, all in state 1 at t = 0 (or as --start says), moved by exact
steps of dt. It writes the time course of each state's mean occupancy over the cells, beside
the master equation's, to the output file, and its run log to log_file.txt in the output
file's directory.

The run log is shared by the runs that write to the same directory: each run adds its lines
to its end, each line led by the run's name, gating[PID] and the output's file name, so that
the lines of runs at the same time stay whole and can be told apart. The log is never written
through a symbolic link, nor when it is not a regular file or has other names (hard links):
such a run is refused.

options (each as --name value or --name=value):
  --method per-channel|multinomial|gillespie
                               how a cell's channels move in a step: one draw per channel;
                               each state's channels by a multinomial over exp(Q dt)'s row;
                               or event by event (default per-channel)
  --drawing in-kernel|through-array
                               where the draws come from: each cell's Saru record inside
                               the kernel, or an array that gen_rand_saru_c2050 fills first
                               (default in-kernel; the same time course either way). The
                               multinomial and gillespie methods draw in the kernel only
  --scheme two-state|potassium|FILE
                               the channel: closed/open at 0.5 and 1.0 per ms; the 1952
                               squid-axon potassium channel (five states, four n gates); or
                               rates from FILE (default potassium). FILE holds 'states n' and
                               then lines 'from to rate' (states from 1, rates per ms); '#'
                               starts a comment. A rate may be an expression in V (the
                               voltage below) and constants declared by lines
                               'constant NAME expression', e.g. 0.125 * exp(-V / 80);
                               examples/gating/schemes/ holds potassium, sodium and
                               three-state schemes
  --channels M                 channels per cell, 0 or more (default 10)
  --grid NXxNYxNZ              the grid's extents (default 32x32x16)
  --dt MS                      the step, ms, above 0 (default 0.1)
  --duration MS                how long to run, ms, a whole number of steps (default 20)
  --record-every MS            the recording interval, ms, a whole number of steps that
                               divides the duration (default 0.5)
  --seed N                     the generators' common seed, a 32-bit integer (default 2026)
  --clamp MV                   the clamp voltage V of a scheme whose rates depend on it, in
                               mV of depolarisation from rest: V = 0 at the resting
                               potential (about -65 mV), positive V depolarising, as in the
                               1952 squid-axon rate functions (default 40)
  --protocol T:V[,T:V...]      voltage steps of such a scheme: at T ms (a whole
                               number of steps, increasing, within the run) the clamp steps
                               to V mV; before the first, --clamp holds
  --start first-state|steady   the channels at t = 0: every one in state 1; or each cell's
                               occupancy drawn from the multinomial of its channels over
                               the single channel's stationary law at the first voltage, by
                               conditional binomials state by state from the cell's own
                               Saru record, before the run's draws (default first-state)
  --conducting S[,S...]        the conducting states, numbered from 1: the table then has
                               the mean current per cell I = g N_open (V - E) in fA
                               (positive outward), its master equation's value and its
                               standard error; needs --conductance and --reversal too
  --conductance PS             the single channel's conductance g, pS, 0 or more
  --reversal MV                the reversal potential E, mV of depolarisation from rest
                               like V (for the squid axon: potassium -12, sodium 115)
  --cells-output FILE.npy      also write every cell's occupancy at every record, as NumPy's
                               .npy of records x cells x states int32 (numpy.load(FILE,
                               mmap_mode="r") maps it); refused before the run when it
                               would not fit the file system or the address space; replaced
                               only once the run has finished
  --output FILE                the time course (default gating_time_course.txt); replaced
                               only once the run has finished, keeping the file's permission
                               bits; a symbolic link stays a link to the file replaced. It
                               may not be the rates file nor the run log
  --help                       this text

Exit status 0 on success, 2 when a setting cannot be used or the run fails.
)";

Refusal refusal(const std::string& option, const std::string& what) {
  // `option` is the bare name, without dashes, as it is stored in the map of values.
  return Refusal{"gating: --" + option + " " + what};
}

// `ms` as a whole number of steps of dt, or no value when it is not one within the rounding of
// decimal times, is negative, or is more than most_steps.
std::optional<std::int64_t> whole_steps(double ms, double dt) {
  const double steps = ms / dt;
  // The negated comparison also refuses a NaN, and the upper bound refuses infinity, so the cast
  // below stays in range.
  if (!(steps >= 0.0) || steps > static_cast<double>(most_steps)) return std::nullopt;
  const double nearest = std::round(steps);
  // With dt 0.1, 0.3 ms gives 2.9999999999999996: it is 4.4e-16 from 3, within the allowed
  // 2.7e-15, and becomes 3 steps. A time of 0.25 ms gives 2.5, which is half a step from 3 and is
  // refused. The max keeps the allowance from shrinking to nothing for times near 0.
  if (std::abs(steps - nearest) > step_tolerance * std::max(1.0, nearest)) return std::nullopt;
  return static_cast<std::int64_t>(nearest);
}

bool read_finite(std::string_view text, double& value) {
  // std::from_chars accepts the words inf and nan as doubles, so reading a number successfully
  // does not make it finite.
  return read_number(text, value) && std::isfinite(value);
}

std::optional<GridShape> read_grid(const std::string& text) {
  GridShape shape;
  // Pointers to the three extents let one loop fill them in the order in which they are written.
  std::int32_t* extents[] = {&shape.nx, &shape.ny, &shape.nz};
  std::size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    // For 32x32x16 the pieces start at 0, 3 and 6. The last piece runs to the end of the text, so
    // a fourth extent is not ignored: in 1x2x3x4 it is "3x4", which is not a number.
    const std::size_t end = k < 2 ? text.find('x', start) : text.size();
    if (end == std::string::npos) return std::nullopt;
    if (!read_number(std::string_view(text).substr(start, end - start), *extents[k]) ||
        *extents[k] < 1)
      return std::nullopt;
    // Steps over the x. After a trailing x, as in 1x2x, this is the text's length, so the next
    // piece is empty and read_number refuses it.
    start = end + 1;
  }
  if (std::int64_t{shape.nx} * shape.ny * shape.nz > most_cells) return std::nullopt;
  return shape;
}

// The methods' names, in the order of Method.
constexpr std::array<std::string_view, 3> method_names = {"per-channel", "multinomial",
                                                          "gillespie"};

// The options' raw values, read into settings once all are known (the times need dt).
using Values = std::map<std::string, std::string>;

// The names that parse_command_line accepts. A name added here also needs a reader: read_values
// passes over names it has no branch for, because the scheme, times, protocol and currents are
// read by functions of their own.
const std::set<std::string> option_names = {"method", "drawing", "scheme",   "channels",
                                            "grid",   "dt",      "duration", "record-every",
                                            "seed",   "clamp",   "protocol", "output",
                                            "start",  "conducting", "conductance", "reversal",
                                            "cells-output"};

std::optional<Refusal> read_scheme(const Values& values, Settings& settings) {
  const auto found = values.find("scheme");
  if (found == values.end()) return std::nullopt;
  // Kept as typed, whether a built-in name or a path, for the messages and the run's description.
  settings.scheme_name = found->second;
  // The built-in names win over files: a rates file called potassium in the current directory has
  // to be given as ./potassium.
  if (found->second == "two-state") {
    settings.scheme_kind = SchemeKind::two_state;
  } else if (found->second == "potassium") {
    settings.scheme_kind = SchemeKind::potassium;
  } else {
    auto scheme = read_scheme_file(found->second);
    // The reader's message already names the file and the line, so it needs just the program's
    // name in front.
    if (auto* error = std::get_if<std::string>(&scheme)) return Refusal{"gating: " + *error};
    settings.scheme_kind = SchemeKind::rates_file;
    // The settings' copy shares its expression evaluator with the scheme it was copied from, which
    // ends with this function.
    settings.rates_file_scheme = std::get<RateFunctions>(scheme);
  }
  return std::nullopt;
}

// The items of a list separated by commas, an empty one wherever two commas meet or a comma
// starts or ends the list.
std::vector<std::string_view> comma_separated(std::string_view text) {
  // The items are views into `text`, so its characters must outlive them.
  std::vector<std::string_view> items;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // "a,,b" gives a, an empty item and b; an empty text gives one empty item. Empty items are
    // kept so that the caller can refuse them instead of overlooking a stray comma.
    items.push_back(text.substr(start, comma == text.npos ? text.npos : comma - start));
    if (comma == text.npos) return items;
    start = comma + 1;
  }
}

// The currents' settings, all three or none.
std::optional<Refusal> read_conduction(const Values& values, Settings& settings) {
  const bool any = values.contains("conducting") || values.contains("conductance") ||
                   values.contains("reversal");
  if (!any) return std::nullopt;
  // One of the three is present, so a missing one is a mistake to report and not a run without
  // currents.
  if (!values.contains("conducting") || !values.contains("conductance") ||
      !values.contains("reversal"))
    return Refusal{"gating: currents need all of --conducting, --conductance and --reversal"};
  // Filled apart from the settings and moved in at the end, so a refusal leaves the settings
  // without half-read currents.
  Conduction conduction;
  const std::string& states = values.at("conducting");
  // The number of states depends on the scheme, which is why read_scheme has to run before this
  // function.
  if (!read_conducting_states(states, settings.states(), conduction.states))
    return refusal("conducting", "'" + states + "' is not a list of distinct states from 1 to " +
                                     std::to_string(settings.states()));
  const std::string& conductance = values.at("conductance");
  if (!read_finite(conductance, conduction.conductance) || conduction.conductance < 0.0)
    return refusal("conductance", "'" + conductance + "' is not a finite number of 0 or more");
  const std::string& reversal = values.at("reversal");
  if (!read_finite(reversal, conduction.reversal))
    return refusal("reversal", "'" + reversal + "' is not a finite number");
  settings.conduction = std::move(conduction);
  return std::nullopt;
}

std::optional<Refusal> read_protocol(const std::string& text, Settings& settings) {
  if (text.empty()) return refusal("protocol", "is empty");
  // Starting from 0 with a strict comparison below puts the first change at step 1 or later, so
  // the clamp voltage holds at step 0.
  std::int64_t last = 0;
  for (const std::string_view item : comma_separated(text)) {
    // The split is at the first colon: for "5:60:7" the voltage's text is "60:7", which is refused
    // as not a number.
    const std::size_t colon = item.find(':');
    double t = 0.0;
    VoltageStep step;
    if (colon == std::string::npos || !read_finite(item.substr(0, colon), t) ||
        !read_finite(item.substr(colon + 1), step.voltage))
      return refusal("protocol",
                     "'" + text + "': each step is T:V, two numbers, T in ms and V in mV");
    const std::optional<std::int64_t> at = whole_steps(t, settings.dt);
    // With dt 0.1 and a duration of 20 ms there are 200 steps. "5:60" gives step 50 and passes; a
    // change at 20 ms gives step 200, where the run is over, and is refused. Both settings.dt and
    // settings.steps must therefore be set already.
    if (!at || *at <= last || *at >= settings.steps)
      return refusal("protocol", "'" + text + "': the step at " +
                                     std::string(item.substr(0, colon)) +
                                     " ms is not a whole number of steps after the one before "
                                     "and within the run");
    // Remembering each step makes the next one come strictly later, an order that voltage_at and
    // next_voltage_step rely on.
    step.step = last = *at;
    settings.protocol.push_back(step);
  }
  return std::nullopt;
}

// The times of `values`, converted to steps of the settings' dt.
std::optional<Refusal> read_times(const Values& values, Settings& settings) {
  // An option that was not given leaves `ms` alone, so the caller's default stands.
  const auto time_of = [&](const std::string& name, double& ms) -> std::optional<Refusal> {
    const auto found = values.find(name);
    if (found != values.end() && !read_finite(found->second, ms))
      return refusal(name, "'" + found->second + "' is not a finite number");
    return std::nullopt;
  };
  // The defaults pass through the same checks as given values. With --dt 0.3 alone, 20 ms is 66.67
  // steps, so the run is refused over a duration that the user did not type.
  double duration = 20.0;
  double record_every = 0.5;
  if (auto r = time_of("duration", duration)) return r;
  if (auto r = time_of("record-every", record_every)) return r;
  const std::optional<std::int64_t> steps = whole_steps(duration, settings.dt);
  if (!steps)
    return refusal("duration", "is not a whole number of steps of dt from 0 to 2^31 - 1 steps");
  const std::optional<std::int64_t> every = whole_steps(record_every, settings.dt);
  // The test for less than one step has to come before the remainder, which would otherwise divide
  // by zero. By default, 20 ms and 0.5 ms at dt 0.1 are 200 and 5 steps, and 200 % 5 is 0. A
  // duration of 0 steps passes with any interval.
  if (!every || *every < 1 || *steps % *every != 0)
    return refusal("record-every",
                   "is not a whole number of steps of dt, at least one, that divides the duration");
  settings.steps = *steps;
  settings.record_every = *every;
  return std::nullopt;
}

std::optional<Refusal> read_values(const Values& values, Settings& settings) {
  // The map is ordered by name, so of several bad values here the alphabetically first is
  // reported, whatever their order on the command line.
  for (const auto& [name, value] : values) {
    const std::string quoted = "'" + value + "'";
    if (name == "method") {
      const auto method = std::find(method_names.begin(), method_names.end(), value);
      if (method == method_names.end())
        return refusal(name, quoted + " is not per-channel, multinomial or gillespie");
      // The position in method_names is the enumerator's value: multinomial is found at index 1.
      // Reordering either the names or Method alone would select the wrong method.
      settings.method = static_cast<Method>(method - method_names.begin());
    } else if (name == "drawing") {
      if (value == "in-kernel")
        settings.drawing = Drawing::in_kernel;
      else if (value == "through-array")
        settings.drawing = Drawing::through_array;
      else
        return refusal(name, quoted + " is neither in-kernel nor through-array");
    } else if (name == "channels") {
      // read_number refuses a number outside the type's range as well as trailing text, so "10.5"
      // and "10k" both fail.
      if (!read_number(value, settings.channels) || settings.channels < 0)
        return refusal(name, quoted + " is not a whole number from 0 to 2^31 - 1");
    } else if (name == "grid") {
      const std::optional<GridShape> shape = read_grid(value);
      if (!shape)
        return refusal(name, quoted +
                                 " is not NXxNYxNZ, three extents of 1 or more with at "
                                 "most 2^31 - 1 cells in all");
      settings.grid = *shape;
    } else if (name == "dt") {
      // A dt of 0 or less must not get through, since whole_steps divides by it.
      if (!read_finite(value, settings.dt) || settings.dt <= 0.0)
        return refusal(name, quoted + " is not a finite number above 0");
    } else if (name == "seed") {
      if (!read_number(value, settings.seed))
        return refusal(name, quoted + " is not a 32-bit integer");
    } else if (name == "clamp") {
      if (!read_finite(value, settings.clamp))
        return refusal(name, quoted + " is not a finite number");
    } else if (name == "start") {
      if (value != "first-state" && value != "steady")
        return refusal(name, quoted + " is neither first-state nor steady");
      settings.steady_start = value == "steady";
    } else if (name == "cells-output") {
      if (value.empty()) return refusal(name, "is empty");
      // Compared with the output's path in read_settings, once both are known.
      settings.cells_output = value;
    } else if (name == "output") {
      if (value.empty()) return refusal(name, "is empty");
      settings.output = value;
    }
  }
  return std::nullopt;
}

// `value` as the header and the messages show it: up to 10 significant digits.
std::string decimal(double value) {
  char text[32];
  // Ten digits hide the binary rounding: 0.1 prints as 0.1 and not as 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Why the scheme's rates cannot be stepped by dt: a largest exit rate times dt beyond what a
// step matrix takes, or the step matrix's own status.
std::string step_failure(const occtools::gating::rates::Rates& scheme, double dt,
                         occtools::gating::rates::Status status) {
  // The largest total rate of leaving any one state, which times dt gives the size that the step
  // matrix limits.
  double lambda = 0.0;
  for (std::int32_t i = 0; i < scheme.states; ++i)
    lambda = std::max(lambda, occtools::gating::rates::exit_rate(scheme, i));
  // bad_step alone does not show that the product was too large, so the product is tested again
  // before it is blamed. Written as a negated comparison, the test also holds for a NaN. Other
  // cases fall through to the status's own message.
  if (status == occtools::gating::rates::Status::bad_step &&
      !(lambda * dt <= occtools::gating::step_matrix::largest_lambda_dt))
    return "the largest exit rate times dt, " + decimal(lambda) + " per ms x " + decimal(dt) +
           " ms, is beyond 2^900, the most that a step matrix takes";
  return occtools::gating::rates::message(status);
}

// A refusal when the rates at one of the run's voltages cannot be stepped by dt, by the method
// within its limits or by the master equation's step matrix.
std::optional<Refusal> check_steps(const Settings& settings) {
  // These are all the voltages that voltage_at can return, so a bad rate late in the protocol is
  // found before the run starts instead of in the middle of it.
  std::vector<double> voltages = {settings.clamp};
  for (const VoltageStep& change : settings.protocol) voltages.push_back(change.voltage);
  for (const double voltage : voltages) {
    if (settings.scheme_kind == SchemeKind::rates_file) {
      // Has to come before scheme_at, which takes the rates out of the same result and would throw
      // if it held a message.
      const auto rates = settings.rates_file_scheme.at(voltage);
      if (const auto* error = std::get_if<std::string>(&rates))
        return Refusal{"gating: the rates file '" + settings.scheme_name + "': " + *error};
    }
    const ChannelScheme scheme = settings.scheme_at(voltage);
    occtools::gating::step_matrix::Matrix matrix;
    // The method's own limits are tested first, and the matrix is built only when they hold, so
    // `status` keeps the first failure. The matrix itself is discarded; building it is the test.
    occtools::gating::rates::Status status =
        check_limits(settings.method, scheme.rates(), settings.dt, settings.channels);
    if (status == occtools::gating::rates::Status::ok)
      status = scheme.step_matrix(settings.dt, matrix);
    if (status != occtools::gating::rates::Status::ok) {
      // A voltage is named only when the rates depend on it, as otherwise it would suggest a cause
      // that has no part in the failure.
      const std::string where =
          settings.voltage_dependent() ? " at " + decimal(voltage) + " mV" : "";
      return Refusal{"gating: the " + settings.scheme_name + " scheme's rates" + where +
                     " cannot be stepped by dt: " +
                     step_failure(scheme.rates(), settings.dt, status)};
    }
  }
  return std::nullopt;
}

std::optional<Refusal> read_settings(const Values& values, Settings& settings) {
  // Comes first because it sets dt, which the times, the protocol and the step checks use.
  if (auto r = read_values(values, settings)) return r;
  if (auto r = read_scheme(values, settings)) return r;
  if (auto r = read_conduction(values, settings)) return r;
  // Made absolute and normalised, so that "out/../a" and "a" count as one file. The comparison is
  // of the paths' text and does not follow symbolic links.
  if (!settings.cells_output.empty() &&
      std::filesystem::absolute(settings.cells_output).lexically_normal() ==
          std::filesystem::absolute(settings.output).lexically_normal())
    return refusal("cells-output", "names the same file as --output");
  if (auto r = read_times(values, settings)) return r;
  // Looks at what was typed, not at the clamp's value, so that giving the default voltage
  // explicitly to a two-state scheme is refused too.
  const bool voltage_given = values.contains("clamp") || values.contains("protocol");
  if (settings.drawing == Drawing::through_array && settings.method != Method::per_channel)
    return Refusal{"gating: --drawing through-array serves the per-channel method only: the " +
                   std::string(method_names[static_cast<std::size_t>(settings.method)]) +
                   " method draws a varying number of values, in the kernel"};
  if (voltage_given && !settings.voltage_dependent())
    return Refusal{
        "gating: --clamp and --protocol apply to schemes whose rates depend on the voltage "
        "only: the " +
        settings.scheme_name + " scheme's rates do not"};
  // Needs the step count from read_times, and must run before check_steps, which tests every
  // voltage of the protocol.
  if (const auto found = values.find("protocol"); found != values.end())
    if (auto r = read_protocol(found->second, settings)) return r;
  if (auto r = check_steps(settings)) return r;
  // Placed after check_steps, which has shown that the scheme can be evaluated at this voltage.
  // Step 0 comes before every protocol change, so the voltage here is the clamp's.
  if (settings.steady_start &&
      !stationary_law(settings.scheme_at(settings.voltage_at(0)).rates()))
    return Refusal{"gating: --start steady: the " + settings.scheme_name + " scheme has no single "
                   "stationary law at " + decimal(settings.voltage_at(0)) + " mV"};
  return std::nullopt;
}

}  // namespace

ChannelScheme Settings::scheme_at(double voltage) const {
  switch (scheme_kind) {
    case SchemeKind::two_state:
      // One gate with fixed rates; the voltage has no influence.
      return ChannelScheme(
          occtools::gating::GateFamily{1, two_state_opening, two_state_closing});
    case SchemeKind::potassium:
      // Four gates that share one pair of rates, both computed anew for the voltage asked for.
      return ChannelScheme(
          occtools::gating::GateFamily{4, occtools::gating::rates::potassium_alpha_n(voltage),
                                       occtools::gating::rates::potassium_beta_n(voltage)});
    case SchemeKind::rates_file: break;
  }
  // Requires a voltage at which every expression gives a valid rate; at any other, std::get throws
  // std::bad_variant_access. check_steps establishes this for the clamp and for each protocol
  // voltage, so a new source of voltages needs the same check.
  return ChannelScheme(std::get<occtools::gating::rates::Rates>(rates_file_scheme.at(voltage)));
}

std::int32_t Settings::states() const {
  // The built-in schemes have the same number of states at any voltage, so 0 serves. A rates
  // file's scheme is asked directly, because its expressions may have no valid value at 0 mV.
  return scheme_kind == SchemeKind::rates_file ? rates_file_scheme.states()
                                               : scheme_at(0.0).states();
}

bool Settings::voltage_dependent() const {
  // A rates file made of numbers and constants does not count as voltage-dependent, so --clamp is
  // refused for it.
  return scheme_kind == SchemeKind::potassium ||
         (scheme_kind == SchemeKind::rates_file && rates_file_scheme.depends_on_voltage());
}

double Settings::voltage_at(std::int64_t step) const {
  double voltage = clamp;
  // The changes are in increasing order, so the last one that is not later than `step` wins. With
  // clamp 40, dt 0.1 and the protocol 5:60,10:0, the changes are at steps 50 and 100: step 49
  // gives 40, step 50 gives 60 and step 120 gives 0.
  for (const VoltageStep& change : protocol)
    if (change.step <= step) voltage = change.voltage;
  return voltage;
}

std::int64_t Settings::next_voltage_step(std::int64_t step) const {
  // Strictly later, so that asking at a change gives the one after it. With changes at 50 and 100
  // in a run of 200 steps, 0 gives 50, 50 gives 100 and 100 gives 200. From `step` up to the
  // result, voltage_at stays the same.
  for (const VoltageStep& change : protocol)
    if (change.step > step) return change.step;
  return steps;
}

CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  Values values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Help ends the reading at once, so mistakes in later arguments are not reported, but one in
    // an earlier argument is refused first.
    if (argument == "--help" || argument == "-h") return HelpRequest{};
    if (!argument.starts_with("--"))
      return Refusal{"gating: '" + std::string(argument) + "' is not an option (see --help)"};
    // The split is at the first equals sign, so the value may contain others: --output=a=b names
    // the file a=b.
    const std::size_t equals = argument.find('=');
    const std::string name(
        argument.substr(2, equals == std::string_view::npos ? argument.npos : equals - 2));
    if (!option_names.contains(name))
      return Refusal{"gating: there is no option --" + name + " (see --help)"};
    std::string value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // Advances past the value, which is taken as it stands even if it starts with a dash:
      // --reversal -12 works, and --output --help names a file.
      value = arguments[++i];
    } else {
      return refusal(name, "needs a value");
    }
    // emplace does not replace an existing entry, so a repeated option is refused instead of one
    // value silently winning.
    if (!values.emplace(name, value).second) return refusal(name, "is given twice");
  }
  // The values are interpreted after all arguments are gathered, so --duration may come before the
  // --dt that it is measured in.
  Settings settings;
  if (auto r = read_settings(values, settings)) return *r;
  return settings;
}

std::string_view usage() { return usage_text; }

std::vector<std::string> describe(const Settings& settings) {
  // snprintf cuts a longer line to 255 characters, so text of unbounded length must not go through
  // `add`.
  char line[256];
  std::vector<std::string> lines;
  const auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    lines.emplace_back(line);
  };
  // %s needs a terminated string, which data() gives here because the names are views of whole
  // string literals.
  add("method %s, drawing %s", method_names[static_cast<std::size_t>(settings.method)].data(),
      settings.drawing == Drawing::in_kernel ? "in-kernel" : "through-array");
  // The scheme's name can be a path of any length, so it is joined as a string and not formatted
  // into the fixed buffer. printable keeps a line feed in the path from splitting the line.
  lines.push_back("scheme " + printable(settings.scheme_name) + ", " +
                  std::to_string(settings.states()) + " states");
  if (settings.voltage_dependent()) {
    add("clamp %.10g mV from rest", settings.clamp);
    for (const VoltageStep& change : settings.protocol)
      add("from %.10g ms: %.10g mV", static_cast<double>(change.step) * settings.dt,
          change.voltage);
  }
  if (settings.steady_start) add("start steady: the stationary law at the first voltage");
  if (settings.conduction) {
    std::string states;
    for (const std::int32_t s : settings.conduction->states) {
      if (!states.empty()) states.push_back(',');
      // The states are stored from 0 and shown from 1, as they are typed on the command line.
      states.append(std::to_string(s + 1));
    }
    add("currents: conducting states %s, %.10g pS, reversal %.10g mV from rest", states.c_str(),
        settings.conduction->conductance, settings.conduction->reversal);
  }
  add("grid %dx%dx%d, %lld cells of %d channels", settings.grid.nx, settings.grid.ny,
      settings.grid.nz,
      static_cast<long long>(std::int64_t{settings.grid.nx} * settings.grid.ny * settings.grid.nz),
      settings.channels);
  add("dt %.10g ms, duration %.10g ms, record every %.10g ms, seed %d", settings.dt,
      static_cast<double>(settings.steps) * settings.dt,
      static_cast<double>(settings.record_every) * settings.dt, settings.seed);
  return lines;
}

}  // namespace simulation
