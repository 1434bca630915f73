// occgen run once, as a child process, on 30 channels in 10 states: 211915132 occupancy
// vectors and 2119151320 table elements, 98.7% of the element limit of 2^31 - 1. Reports the
// wall time of the whole run and the child's peak resident memory against the table's own
// size (4 bytes per element). The 11 GB table file goes to a fresh temporary directory,
// removed afterwards; the run is refused up front when the disk or the memory is short.
#include <benchmark/benchmark.h>

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/child_run.h"
#include "tests/support/scratch_directory.h"

namespace {

constexpr std::int64_t channels = 30;
constexpr std::int64_t states = 10;
constexpr std::int64_t vectors = 211915132;  // C(39, 30)
constexpr std::int64_t elements = vectors * states;
constexpr std::int64_t element_limit = 2147483647;
constexpr std::int64_t table_bytes = elements * 4;
// One line per vector: five characters per state, a blank and a line feed; then an empty line.
constexpr std::int64_t file_bytes = vectors * (states * 5 + 2) + 1;
constexpr std::int64_t margin_bytes = std::int64_t{1} << 30;

std::int64_t free_disk_bytes(const std::filesystem::path& directory) {
  struct statvfs status {};
  if (::statvfs(directory.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.f_bavail) * static_cast<std::int64_t>(status.f_frsize);
}

std::int64_t available_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024;
  return 0;
}

// occgen on the table, writing table.txt in `directory`.
bench_support::ChildRun run_occgen(const std::filesystem::path& directory) {
  return bench_support::run_child(
      OCCGEN_PATH, {std::to_string(channels), std::to_string(states), "table.txt"}, directory);
}

void BM_OccgenNearTheElementLimit(benchmark::State& state) {
  const test_support::ScratchDirectory directory;
  const std::int64_t disk = free_disk_bytes(directory.path());
  if (disk < file_bytes + margin_bytes)
    return state.SkipWithError(("refused: the table file needs " + std::to_string(file_bytes) +
                                " bytes and a margin of 1 GiB, but " + directory.path().string() +
                                " has only " + std::to_string(disk) + " bytes free")
                                   .c_str());
  const std::int64_t memory = available_memory_bytes();
  if (memory < table_bytes + margin_bytes)
    return state.SkipWithError(("refused: the table needs " + std::to_string(table_bytes) +
                                " bytes of memory and a margin of 1 GiB, but only " +
                                std::to_string(memory) + " bytes are available")
                                   .c_str());
  for (auto _ : state) {
    const bench_support::ChildRun run = run_occgen(directory.path());
    if (run.exit_status != 0)
      return state.SkipWithError(
          ("occgen did not complete: status " + std::to_string(run.exit_status)).c_str());
    std::error_code error;
    const auto written = std::filesystem::file_size(directory.path() / "table.txt", error);
    if (error || static_cast<std::int64_t>(written) != file_bytes)
      return state.SkipWithError(("the table file has " + std::to_string(written) +
                                  " bytes instead of " + std::to_string(file_bytes))
                                     .c_str());
    std::filesystem::remove(directory.path() / "table.txt", error);
    const double peak_resident_bytes = static_cast<double>(run.peak_kib) * 1024.0;
    state.SetIterationTime(run.seconds);
    state.counters["peak_rss_bytes"] = peak_resident_bytes;
    state.counters["peak_rss_per_table_byte"] =
        peak_resident_bytes / static_cast<double>(table_bytes);
  }
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["of_element_limit"] =
      static_cast<double>(elements) / static_cast<double>(element_limit);
  state.counters["table_bytes"] = static_cast<double>(table_bytes);
  state.counters["file_bytes"] = static_cast<double>(file_bytes);
  state.SetBytesProcessed(file_bytes);
}

BENCHMARK(BM_OccgenNearTheElementLimit)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
