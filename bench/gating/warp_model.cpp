// How much of a warp the Gillespie and multinomial kernels keep busy, modelled on the host with
// the library's own steppers: warps of 32 cells of potassium channels at the clamp (40 mV
// depolarisation), stationary, in steps of 0.1 ms, m = 10, 100 and 1000 channels.
//
// Gillespie, 5 steps per launch. A lane's loop makes one pass per event and one per step end
// (the pass whose wait falls beyond dt), so a step of e events is e + 1 passes; each is counted
// from the draws the step makes (2 per event, 1 for the wait beyond dt). A warp runs a loop
// until its last lane ends:
//   nested  one loop per step: each step takes the most passes of any lane in that step;
//   flat    one loop for the launch's steps (gillespie::steps): the launch takes the most
//           passes of any lane over all its steps.
// The fraction of lanes active per pass is the lanes' passes over 32 x the warp's passes; the
// fraction making an event counts only the passes that make one (useful work, not step ends).
// Both forms run on each cell and must agree to the bit, which the model checks. It counts
// passes, not instructions: within a pass, a lane that ends a step skips the event's picks.
//
// Multinomial, by the choice of each state's way as the library makes it (warp-uniform: the
// per-channel way for m <= few_channels, else every state by the binomial of leaving and its
// leavers one draw each or by conditional binomials as m and P's row decide) and as it was made
// before, lane by lane (for m > 12, one draw per channel for a state of at most 12 channels,
// one draw per leaver for at most 8 leavers, the conditional binomials for more). Each lane's
// counts come from its cell (stepped by the library), its leavers and conditional binomials
// from draws of its own, of the same law. A branch that some lanes of a warp take is run for
// as long as its busiest lane needs, and a warp runs every branch that any of its lanes takes:
// the warp's work is the sum of those, in one-draw passes (a channel or a leaver placed) and in
// binomial calls; the lanes' share is their own work over 32 x the warp's. It counts calls, not
// instructions: within a binomial, the lane's own way (inversion or BTRD, by its trials) and its
// walk or rejections are not modelled.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gating/binomial.h"
#include "gating/gillespie.h"
#include "gating/multinomial.h"
#include "gating/rates.h"
#include "gating/step_matrix.h"
#include "gpurng/saru.h"

namespace {

namespace gating = occtools::gating;

constexpr std::int32_t states = 5;
constexpr std::int32_t lanes = 32;
constexpr std::int32_t steps_per_launch = 5;
constexpr double dt = 0.1;  // ms
constexpr std::int32_t warps = 256;
constexpr std::int32_t launches = 40;         // measured, per warp
constexpr std::int32_t settling_steps = 400;  // 40 ms from the rough start, many relaxations

using Occupancy = std::array<std::int32_t, states>;

// A Saru record that counts its draws.
struct CountedDraws {
  Saru saru;
  std::int64_t drawn = 0;
  double draw_double() {
    ++drawn;
    return saru.draw_double();
  }
};

gating::Rates<states> clamp_rates() {
  return gating::rates::sized<states>(gating::rates::potassium(
      gating::rates::potassium_alpha_n(40.0), gating::rates::potassium_beta_n(40.0)));
}

// The loop's passes of a call that drew `drawn` times over `steps` steps that each drew their
// wait beyond dt.
std::int64_t passes(std::int64_t drawn, std::int32_t steps) { return (drawn - steps) / 2 + steps; }

void fail(const char* what) {
  std::fprintf(stderr, "warp model: %s\n", what);
  std::exit(1);
}

struct Busy {
  std::int64_t lane_passes = 0;
  std::int64_t lane_events = 0;
  std::int64_t warp_passes = 0;
  double of_warp(std::int64_t lane_count) const {
    return static_cast<double>(lane_count) / (static_cast<double>(lanes) * warp_passes);
  }
};

struct Figures {
  Busy nested;
  Busy flat;
};

// Every lane of a warp by one launch both ways, adding the passes to the figures.
void launch(const gating::Rates<states>& scheme, std::int32_t channels,
            std::array<Occupancy, lanes>& cells, std::array<Saru, lanes>& records,
            Figures& figures) {
  std::array<std::int64_t, steps_per_launch> most_in_step{};
  std::int64_t most_in_launch = 0;
  for (std::int32_t lane = 0; lane < lanes; ++lane) {
    Occupancy nested = cells[lane];
    CountedDraws nested_draws{records[lane]};
    for (std::int32_t s = 0; s < steps_per_launch; ++s) {
      const std::int64_t before = nested_draws.drawn;
      if (gating::gillespie::step(scheme, dt, channels, nested.data(), nested_draws) !=
          gating::Status::ok)
        fail("a single step was refused");
      const std::int64_t step_passes = passes(nested_draws.drawn - before, 1);
      figures.nested.lane_passes += step_passes;
      figures.nested.lane_events += step_passes - 1;
      most_in_step[s] = std::max(most_in_step[s], step_passes);
    }
    Occupancy flat = cells[lane];
    CountedDraws flat_draws{records[lane]};
    const gating::gillespie::Stepped stepped =
        gating::gillespie::steps(scheme, dt, steps_per_launch, channels, flat.data(), flat_draws);
    if (stepped.status != gating::Status::ok) fail("a launch's steps were refused");
    if (flat != nested || flat_draws.drawn != nested_draws.drawn ||
        flat_draws.saru.lcg_state != nested_draws.saru.lcg_state)
      fail("one loop and step after step differ");
    const std::int64_t launch_passes = passes(flat_draws.drawn, steps_per_launch);
    figures.flat.lane_passes += launch_passes;
    figures.flat.lane_events += launch_passes - steps_per_launch;
    most_in_launch = std::max(most_in_launch, launch_passes);
    cells[lane] = flat;
    records[lane] = flat_draws.saru;
  }
  for (const std::int64_t most : most_in_step) figures.nested.warp_passes += most;
  figures.flat.warp_passes += most_in_launch;
}

// Roughly the stationary occupancy of m channels, to settle from.
Occupancy rough_start(std::int32_t channels) {
  const double weights[states] = {0.0014, 0.0234, 0.1465, 0.4071, 0.4216};
  Occupancy x{};
  std::int32_t placed = 0;
  for (std::int32_t s = 0; s + 1 < states; ++s) {
    x[s] = static_cast<std::int32_t>(weights[s] * channels);
    placed += x[s];
  }
  x[states - 1] = channels - placed;
  return x;
}

Figures gillespie_figures(std::int32_t channels) {
  const gating::Rates<states> scheme = clamp_rates();
  Figures figures;
  for (std::int32_t warp = 0; warp < warps; ++warp) {
    std::array<Occupancy, lanes> cells;
    std::array<Saru, lanes> records;
    for (std::int32_t lane = 0; lane < lanes; ++lane) {
      cells[lane] = rough_start(channels);
      records[lane] = Saru(warp * lanes + lane, channels);
      if (gating::gillespie::steps(scheme, dt, settling_steps, channels, cells[lane].data(),
                                   records[lane])
              .status != gating::Status::ok)
        fail("the settling steps were refused");
    }
    for (std::int32_t l = 0; l < launches; ++l) launch(scheme, channels, cells, records, figures);
  }
  return figures;
}

// The multinomial's rule as it was, lane by lane, for comparison.
constexpr std::int32_t per_lane_few_channels = 12;
constexpr std::int32_t per_lane_few_leavers = 8;
constexpr std::int32_t measured_steps = 200;  // per warp

using MultinomialTable = gating::MultinomialTable<states>;

// One state's work in one lane's step: its channels, those that leave and the conditional
// binomials that would place them.
struct StateWork {
  std::int32_t count;
  std::int32_t leavers;
  std::int32_t conditional_calls;
};

// The state's leavers and the binomials of the conditional walk that places them (the walk of
// the library: the most probable destination first, the last one taking the rest, stopping when
// none are left), drawn from the lane's own record.
StateWork work_of(const gating::MultinomialRow<states>& row, std::int32_t count, Saru& draws) {
  const auto drawn = [&](std::int32_t trials, const gating::binomial::Trial& trial) {
    const std::int32_t successes = gating::binomial::draw(trials, trial, draws);
    if (successes < 0) fail("a binomial reached its cap");
    return successes;
  };
  StateWork work{count, drawn(count, row.leave), 0};
  std::int32_t left = work.leavers;
  for (std::int32_t k = 0; k + 1 < row.destination_count && left > 0; ++k) {
    left -= drawn(left, row.conditional[k]);
    ++work.conditional_calls;
  }
  return work;
}

// A branch that some of a warp's lanes take: the warp runs it for as long as its busiest lane.
struct Branch {
  std::int64_t lanes_work = 0;
  std::int64_t most = 0;
  void take(std::int64_t work) {
    lanes_work += work;
    most = std::max(most, work);
  }
};

// Work summed over branches: the lanes' own, and the warp's (each branch for its busiest lane).
struct Work {
  std::int64_t by_lanes = 0;
  std::int64_t by_warp = 0;
  void add(const Branch& branch) {
    by_lanes += branch.lanes_work;
    by_warp += branch.most;
  }
  double of_warp() const {
    return static_cast<double>(by_lanes) / (static_cast<double>(lanes) * by_warp);
  }
};

struct MultinomialBusy {
  Work draws;      // one-draw passes: a channel or a leaver placed
  Work binomials;  // binomial calls
};

struct MultinomialFigures {
  MultinomialBusy per_lane;
  MultinomialBusy uniform;
};

using WarpStates = std::array<StateWork, lanes>;

// One state's branches in a warp, as the per-lane rule took them.
void per_lane_rule(const WarpStates& work, std::int32_t channels, MultinomialBusy& busy) {
  Branch per_channel, leaving, one_by_one, conditional;
  for (const StateWork& lane : work) {
    if (channels <= per_lane_few_channels || lane.count <= per_lane_few_channels) {
      per_channel.take(lane.count);
      continue;
    }
    leaving.take(1);
    if (lane.leavers <= per_lane_few_leavers)
      one_by_one.take(lane.leavers);
    else
      conditional.take(lane.conditional_calls);
  }
  busy.draws.add(per_channel);
  busy.draws.add(one_by_one);
  busy.binomials.add(leaving);
  busy.binomials.add(conditional);
}

// One state's branches in a warp, as the library takes them.
void uniform_rule(const WarpStates& work, const gating::MultinomialRow<states>& row,
                  std::int32_t channels, MultinomialBusy& busy) {
  namespace multinomial = gating::multinomial;
  Branch per_channel, leaving, placing;
  const bool one_by_one = multinomial::detail::leavers_one_by_one(row, channels);
  for (const StateWork& lane : work) {
    if (channels <= multinomial::few_channels) {
      per_channel.take(lane.count);
      continue;
    }
    leaving.take(lane.count > 0 ? 1 : 0);
    placing.take(one_by_one ? lane.leavers : lane.conditional_calls);
  }
  busy.draws.add(per_channel);
  busy.binomials.add(leaving);
  (one_by_one ? busy.draws : busy.binomials).add(placing);
}

// A warp's step: each lane's work state by state from its cell before the step, then the step.
void multinomial_step(const MultinomialTable& table, std::int32_t channels,
                      std::array<Occupancy, lanes>& cells, std::array<Saru, lanes>& records,
                      std::array<Saru, lanes>& work_records, MultinomialFigures& figures) {
  for (std::int32_t i = 0; i < states; ++i) {
    WarpStates work;
    for (std::int32_t lane = 0; lane < lanes; ++lane)
      work[lane] = work_of(table.rows[i], cells[lane][i], work_records[lane]);
    per_lane_rule(work, channels, figures.per_lane);
    uniform_rule(work, table.rows[i], channels, figures.uniform);
  }
  for (std::int32_t lane = 0; lane < lanes; ++lane)
    if (gating::multinomial::step(table, channels, cells[lane].data(), records[lane]) !=
        gating::Status::ok)
      fail("a multinomial step was refused");
}

MultinomialFigures multinomial_figures(std::int32_t channels) {
  gating::StepMatrix<states> matrix;
  auto table = std::make_unique<MultinomialTable>();
  if (gating::step_matrix::compute(clamp_rates(), dt, matrix) != gating::Status::ok ||
      gating::multinomial::make_table(matrix, *table) != gating::Status::ok)
    fail("the clamp's step matrix or table was refused");
  MultinomialFigures figures;
  for (std::int32_t warp = 0; warp < warps; ++warp) {
    std::array<Occupancy, lanes> cells;
    std::array<Saru, lanes> records;
    std::array<Saru, lanes> work_records;
    for (std::int32_t lane = 0; lane < lanes; ++lane) {
      cells[lane] = rough_start(channels);
      records[lane] = Saru(warp * lanes + lane, channels);
      work_records[lane] = Saru(warp * lanes + lane, channels, 1);
      for (std::int32_t s = 0; s < settling_steps; ++s)
        if (gating::multinomial::step(*table, channels, cells[lane].data(), records[lane]) !=
            gating::Status::ok)
          fail("the settling steps were refused");
    }
    for (std::int32_t s = 0; s < measured_steps; ++s)
      multinomial_step(*table, channels, cells, records, work_records, figures);
  }
  return figures;
}

// A share of busy lanes, or "-" for a warp that ran no such work.
void print_share(const Work& work) {
  if (work.by_warp == 0)
    std::printf(" %11s", "-");
  else
    std::printf(" %11.2f", work.of_warp());
}

void print_multinomial(const char* rule, const MultinomialBusy& busy) {
  const double steps = static_cast<double>(warps) * measured_steps;
  std::printf("  %-9s %11.1f", rule, busy.draws.by_warp / steps);
  print_share(busy.draws);
  std::printf("  %11.2f", busy.binomials.by_warp / steps);
  print_share(busy.binomials);
}

}  // namespace

int main() {
  std::printf(
      "Gillespie, potassium at the clamp, dt %.1f ms, %d steps per launch, %d warps of "
      "%d stationary cells x %d launches\n",
      dt, steps_per_launch, warps, lanes, launches);
  std::printf("%8s  %23s  %23s\n", "", "lanes active per pass", "lanes making an event");
  std::printf("%8s  %11s %11s  %11s %11s\n", "channels", "nested", "flat", "nested", "flat");
  for (const std::int32_t channels : {10, 100, 1000}) {
    const Figures f = gillespie_figures(channels);
    std::printf("%8d  %11.2f %11.2f  %11.2f %11.2f\n", channels,
                f.nested.of_warp(f.nested.lane_passes), f.flat.of_warp(f.flat.lane_passes),
                f.nested.of_warp(f.nested.lane_events), f.flat.of_warp(f.flat.lane_events));
  }
  std::printf(
      "\nMultinomial, the same cells, %d warps x %d steps: per warp and step, the one-draw "
      "passes and binomial calls the warp runs, and the share of its lanes busy in them\n",
      warps, measured_steps);
  std::printf("%8s  %-9s %11s %11s  %11s %11s\n", "channels", "rule", "draw passes", "lanes busy",
              "binomials", "lanes busy");
  for (const std::int32_t channels : {10, 100, 1000}) {
    const MultinomialFigures f = multinomial_figures(channels);
    std::printf("%8d", channels);
    print_multinomial("per lane", f.per_lane);
    std::printf("\n%8s", "");
    print_multinomial("uniform", f.uniform);
    std::printf("\n");
  }
  return 0;
}
