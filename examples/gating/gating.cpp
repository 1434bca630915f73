// The reference simulation of stochastic channel gating: a grid of 32 x 32 x 16 cells, each
// holding 10 identical channels, clamped at a fixed membrane voltage from a start with every
// channel in state 1, moved by exact steps of 0.1 ms for 20 ms. It prints the time course of
// the mean occupancy of each state over the grid, and of the cell at the grid's centre, and
// logs its progress to log_file.txt.
//
// Usage: gating [two_state | potassium] [in_kernel | through_array]   (default: potassium
// in_kernel). Exit status 0 on success, 2 when the command line or the runtime fails.
#include <modules/error_codes.h>
#include <modules/matrix_utility.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "cell_grid.h"
#include "schemes.h"
#include "time_course.h"

namespace {

constexpr gating::GridShape shape{32, 32, 16};
constexpr std::int32_t channels_per_cell = 10;
constexpr double dt = 0.1;  // ms
constexpr std::int32_t steps_per_record = 5;
constexpr std::int32_t records = 40;
constexpr std::int32_t seed = 2026;

// The potassium channel's clamp: 40 mV of depolarisation from rest.
constexpr double clamp_depolarisation = 40.0;  // mV
// The two-state channel opens at 0.5 and closes at 1.0 per ms.
constexpr double two_state_opening = 0.5;
constexpr double two_state_closing = 1.0;

std::optional<gating::Scheme> scheme_named(std::string_view name) {
  if (name == "two_state") return gating::two_state(two_state_opening, two_state_closing);
  if (name == "potassium")
    return gating::potassium(gating::potassium_alpha_n(clamp_depolarisation),
                             gating::potassium_beta_n(clamp_depolarisation));
  return std::nullopt;
}

std::optional<gating::Drawing> drawing_named(std::string_view name) {
  if (name == "in_kernel") return gating::Drawing::in_kernel;
  if (name == "through_array") return gating::Drawing::through_array;
  return std::nullopt;
}

void log_progress(std::int32_t record, double t) {
  char line[80];
  std::snprintf(line, sizeof line, "record %d of %d: t = %.1f ms", record, records, t);
  error_codes::write2log(line);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view scheme_name = argc > 1 ? argv[1] : "potassium";
  const std::string_view drawing_name = argc > 2 ? argv[2] : "in_kernel";
  const std::optional<gating::Scheme> scheme = scheme_named(scheme_name);
  const std::optional<gating::Drawing> drawing = drawing_named(drawing_name);
  if (argc > 3 || !scheme || !drawing) {
    std::fprintf(stderr, "usage: gating [two_state | potassium] [in_kernel | through_array]\n");
    return 2;
  }

  std::int32_t status = error_codes::success;
  gating::CellGrid grid(shape, channels_per_cell, *scheme, dt, seed, status);
  if (status != error_codes::success) {
    std::fprintf(stderr, "the grid could not be set up: status %d\n", status);
    return 2;
  }
  const std::int32_t centre =
      matrix_utility::map3d2linear(shape.nx, shape.ny, shape.nx / 2, shape.ny / 2, shape.nz / 2);
  gating::TimeCourse course(records + 1, grid.ranking(), centre);

  std::vector<std::int64_t> rows;
  for (std::int32_t record = 0; record <= records; ++record) {
    if (record > 0) status = grid.advance(steps_per_record, *drawing);
    if (status == error_codes::success) status = grid.copy_rows(rows);
    if (status != error_codes::success) {
      std::fprintf(stderr, "the device failed: status %d\n", status);
      return 2;
    }
    const double t = record * steps_per_record * dt;
    course.add(t, rows);
    log_progress(record, t);
  }

  std::printf("%.*s channel, %d cells of %d channels, drawn %.*s\n",
              static_cast<int>(scheme_name.size()), scheme_name.data(), grid.cells(),
              channels_per_cell, static_cast<int>(drawing_name.size()), drawing_name.data());
  std::printf("columns: t (ms); mean channels per cell in states 1 to %d; the same in cell %d\n",
              scheme->states, centre);
  matrix_utility::print_matdbl(course.table(), course.recorded(), course.table().cols());
  return 0;
}
