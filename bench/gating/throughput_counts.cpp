// How often each part of a cell-step runs, for the throughput model: the cells of
// throughput_cell.h stepped on the host, built with gcc's --coverage, the counters reset after
// a warm-up (so the cells start near the clamp's steady state) and written out after `steps`
// steps of every cell. bench/gating/throughput_model reads the counts per source line with
// gcov and divides them by the cell-steps that this program prints.
// Usage: throughput_counts METHOD CHANNELS [CELLS STEPS WARM_UP]
//   METHOD is per_channel, multinomial or gillespie.
#include "bench/gating/throughput_cell.h"

#include <gating/multinomial.h>
#include <gating/step_matrix.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// gcc's coverage runtime (libgcov, linked by --coverage): zero the counters; write them out.
extern "C" void __gcov_reset();
extern "C" void __gcov_dump();

namespace {

// The number in `text`, at least `least`, or the exit with a message naming `what`.
std::int32_t count_argument(const char* text, const char* what, std::int32_t least) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < least || value > 1'000'000'000) {
    std::fprintf(stderr, "throughput_counts: %s must be a whole number >= %d, not '%s'\n", what,
                 least, text);
    std::exit(2);
  }
  return static_cast<std::int32_t>(value);
}

template <throughput::Method method>
bool step_all(const throughput::Cells& grid, std::int32_t steps) {
  for (std::int32_t s = 0; s < steps; ++s)
    for (std::int32_t cell = 0; cell < grid.cells; ++cell)
      if (throughput::step_cell<method>(grid, cell) != occtools::gating::Status::ok) return false;
  return true;
}

template <throughput::Method method>
int run(std::int32_t channels, std::int32_t cells, std::int32_t steps, std::int32_t warm_up) {
  const occtools::gating::rates::Rates scheme = throughput::clamp_rates();
  const occtools::gating::Rates<throughput::states> rates =
      occtools::gating::rates::sized<throughput::states>(scheme);
  occtools::gating::multinomial::Table table;
  occtools::gating::multinomial::make_table(
      occtools::gating::step_matrix::of(scheme, throughput::dt), table);
  std::vector<std::int32_t> occupancy(static_cast<std::size_t>(cells) * throughput::states, 0);
  std::vector<Saru> records;
  for (std::int32_t cell = 0; cell < cells; ++cell) {
    occupancy[static_cast<std::size_t>(cell) * throughput::states] = channels;
    records.emplace_back(static_cast<std::uint32_t>(cell), 0x7C3Bu);
  }
  const throughput::Cells grid{occupancy.data(), records.data(), &table, &rates, cells, channels};
  bool stepped = step_all<method>(grid, warm_up);
  __gcov_reset();
  stepped = stepped && step_all<method>(grid, steps);
  __gcov_dump();
  if (!stepped) {
    std::fprintf(stderr, "throughput_counts: a stepper refused a step\n");
    return 1;
  }
  std::printf("%lld cell-steps\n", static_cast<long long>(cells) * steps);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: throughput_counts METHOD CHANNELS [CELLS STEPS WARM_UP]\n");
    return 2;
  }
  const std::int32_t channels = count_argument(argv[2], "CHANNELS", 1);
  const std::int32_t cells = argc == 6 ? count_argument(argv[3], "CELLS", 1) : 64;
  const std::int32_t steps = argc == 6 ? count_argument(argv[4], "STEPS", 1) : 200;
  const std::int32_t warm_up = argc == 6 ? count_argument(argv[5], "WARM_UP", 0) : 200;
  const std::string method = argv[1];
  if (method == "per_channel")
    return run<throughput::Method::per_channel>(channels, cells, steps, warm_up);
  if (method == "multinomial")
    return run<throughput::Method::multinomial>(channels, cells, steps, warm_up);
  if (method == "gillespie")
    return run<throughput::Method::gillespie>(channels, cells, steps, warm_up);
  std::fprintf(
      stderr, "throughput_counts: METHOD must be per_channel, multinomial or gillespie, not '%s'\n",
      argv[1]);
  return 2;
}
