// How much of a warp the Gillespie kernel keeps busy, modelled on the host with the library's
// own stepper: warps of 32 cells of potassium channels at the clamp (40 mV depolarisation),
// stationary, in steps of 0.1 ms, m = 10, 100 and 1000 channels, 5 steps per launch.
//
// A lane's loop makes one pass per event and one per step end (the pass whose wait falls
// beyond dt), so a step of e events is e + 1 passes; each is counted from the draws the step
// makes (2 per event, 1 for the wait beyond dt). A warp runs a loop until its last lane ends:
//   nested  one loop per step: each step takes the most passes of any lane in that step;
//   flat    one loop for the launch's steps (gillespie::steps): the launch takes the most
//           passes of any lane over all its steps.
// The fraction of lanes active per pass is the lanes' passes over 32 x the warp's passes; the
// fraction making an event counts only the passes that make one (useful work, not step ends).
// Both forms run on each cell and must agree to the bit, which the model checks. It counts
// passes, not instructions: within a pass, a lane that ends a step skips the event's picks.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gating/gillespie.h"
#include "gating/rates.h"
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

Figures model(std::int32_t channels) {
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

}  // namespace

int main() {
  std::printf(
      "Gillespie, potassium at the clamp, dt %.1f ms, %d steps per launch, %d warps of "
      "%d stationary cells x %d launches\n",
      dt, steps_per_launch, warps, lanes, launches);
  std::printf("%8s  %23s  %23s\n", "", "lanes active per pass", "lanes making an event");
  std::printf("%8s  %11s %11s  %11s %11s\n", "channels", "nested", "flat", "nested", "flat");
  for (const std::int32_t channels : {10, 100, 1000}) {
    const Figures f = model(channels);
    std::printf("%8d  %11.2f %11.2f  %11.2f %11.2f\n", channels,
                f.nested.of_warp(f.nested.lane_passes), f.flat.of_warp(f.flat.lane_passes),
                f.nested.of_warp(f.nested.lane_events), f.flat.of_warp(f.flat.lane_events));
  }
  return 0;
}
