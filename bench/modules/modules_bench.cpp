// occgen's whole job against a baseline that writes the same file as directly as we can, and
// the enumeration alone against allocating and clearing the same number of integers. Each
// pair is timed in the same iterations, and the ratios are reported as counters.
//
// The table files go to the temporary directory (TMPDIR). On a disk-backed one both programs
// spend most of their time in the page cache's write-back throttling, which depends on what
// else the machine writes; a memory file system (TMPDIR=/dev/shm) gives steadier ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/child_run.h"
#include "modules/math_utility.h"
#include "occgen/table_pages.h"
#include "tests/support/scratch_directory.h"
#include "textio/allocation.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the calling thread, user and system.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using bench_support::ChildRun;
using bench_support::run_child;
using test_support::ScratchDirectory;

bool same_bytes(const std::string& first, const std::string& second) {
  if (std::filesystem::file_size(first) != std::filesystem::file_size(second)) return false;
  std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
  std::vector<char> block_a(1 << 20), block_b(1 << 20);
  while (a && b) {
    a.read(block_a.data(), static_cast<std::streamsize>(block_a.size()));
    b.read(block_b.data(), static_cast<std::streamsize>(block_b.size()));
    if (a.gcount() != b.gcount() ||
        !std::equal(block_a.begin(), block_a.begin() + a.gcount(), block_b.begin()))
      return false;
  }
  return true;
}

constexpr double mebibyte = 1024.0 * 1024.0;

void BM_WholeJob(benchmark::State& state) {
  const std::string channels = std::to_string(state.range(0));
  const std::string states = std::to_string(state.range(1));
  const double table_mib =
      static_cast<double>(math_utility::combination_wide(
          static_cast<std::int32_t>(state.range(0)), static_cast<std::int32_t>(state.range(1)))) *
      static_cast<double>(state.range(1)) * 4.0 / mebibyte;
  const ScratchDirectory scratch;
  const std::string occgen_file = (scratch / "occgen.txt").string();
  const std::string baseline_file = (scratch / "baseline.txt").string();
  const auto run_occgen = [&] { return run_child(OCCGEN_PATH, {channels, states, occgen_file}); };
  const auto run_baseline = [&] {
    return run_child(BASELINE_PATH, {channels, states, baseline_file});
  };

  // Once per case: both write the same bytes.
  static std::set<std::pair<std::int64_t, std::int64_t>> compared;
  if (compared.insert({state.range(0), state.range(1)}).second) {
    if (run_occgen().exit_status != 0 || run_baseline().exit_status != 0 ||
        !same_bytes(occgen_file, baseline_file)) {
      state.SkipWithError("occgen and the baseline wrote different files");
      return;
    }
  }

  double occgen_seconds = 0, baseline_seconds = 0, occgen_cpu = 0, baseline_cpu = 0;
  long peak_kib = 0;
  bool first_occgen = true;
  for (auto _ : state) {
    std::filesystem::remove(occgen_file);
    std::filesystem::remove(baseline_file);
    ChildRun occgen{}, baseline{};
    // Alternate which goes first, so that neither always meets a warmer machine.
    if (first_occgen) {
      occgen = run_occgen();
      baseline = run_baseline();
    } else {
      baseline = run_baseline();
      occgen = run_occgen();
    }
    first_occgen = !first_occgen;
    if (occgen.exit_status != 0 || baseline.exit_status != 0) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(occgen.seconds);
    occgen_seconds += occgen.seconds;
    baseline_seconds += baseline.seconds;
    occgen_cpu += occgen.cpu_seconds;
    baseline_cpu += baseline.cpu_seconds;
    peak_kib = std::max(peak_kib, occgen.peak_kib);
  }
  const double runs = static_cast<double>(state.iterations());
  const double peak_mib = static_cast<double>(peak_kib) / 1024.0;
  state.counters["occgen_s"] = occgen_seconds / runs;
  state.counters["baseline_s"] = baseline_seconds / runs;
  state.counters["ratio"] = occgen_seconds / baseline_seconds;
  state.counters["cpu_ratio"] = occgen_cpu / baseline_cpu;
  state.counters["table_MiB"] = table_mib;
  state.counters["peak_MiB"] = peak_mib;
  state.counters["peak_over_table_MiB"] = peak_mib - table_mib;
}

// The enumeration alone: on the calling thread (third argument 0), as the library runs it, or
// beside occgen's page helpers (1), as the tool runs it.
void BM_Enumeration(benchmark::State& state) {
  const auto m = static_cast<std::int32_t>(state.range(0));
  const auto n = static_cast<std::int32_t>(state.range(1));
  const math_utility::TableWriteHook before = math_utility::set_table_write_hook(
      state.range(2) != 0 ? table_pages::provide_pages_while_written : nullptr);
  const std::int64_t bytes = math_utility::combination_wide(m, n) * n * 4;
  double enumeration_seconds = 0, memset_seconds = 0, enumeration_cpu = 0, memset_cpu = 0;
  for (auto _ : state) {
    occ::IntegerMatrix table;
    std::int32_t rows = 0, cols = 0;
    Clock::time_point start = Clock::now();
    double cpu_start = thread_cpu_seconds();
    math_utility::count_ball2bin(m, n, table, rows, cols);
    benchmark::DoNotOptimize(table.data());
    benchmark::ClobberMemory();
    const double enumeration = seconds_since(start);
    enumeration_cpu += thread_cpu_seconds() - cpu_start;
    table.release();

    std::int32_t status = 0;
    start = Clock::now();
    cpu_start = thread_cpu_seconds();
    void* storage = textio::allocate(bytes, status);
    benchmark::DoNotOptimize(storage);
    std::memset(storage, 0, static_cast<std::size_t>(bytes));
    benchmark::ClobberMemory();
    const double allocate_and_memset = seconds_since(start);
    memset_cpu += thread_cpu_seconds() - cpu_start;
    textio::deallocate(storage);

    state.SetIterationTime(enumeration);
    enumeration_seconds += enumeration;
    memset_seconds += allocate_and_memset;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["enumeration_s"] = enumeration_seconds / runs;
  state.counters["allocate_memset_s"] = memset_seconds / runs;
  state.counters["ratio"] = enumeration_seconds / memset_seconds;
  state.counters["cpu_ratio"] = enumeration_cpu / memset_cpu;
  math_utility::set_table_write_hook(before);
}

constexpr auto milliseconds = benchmark::kMillisecond;
BENCHMARK(BM_WholeJob)->Args({20, 8})->Iterations(10)->UseManualTime()->Unit(milliseconds);
BENCHMARK(BM_WholeJob)->Args({12, 12})->Iterations(6)->UseManualTime()->Unit(milliseconds);
BENCHMARK(BM_WholeJob)->Args({16, 12})->Iterations(4)->UseManualTime()->Unit(milliseconds);
BENCHMARK(BM_Enumeration)->Args({16, 12, 0})->Iterations(6)->UseManualTime()->Unit(milliseconds);
BENCHMARK(BM_Enumeration)->Args({16, 12, 1})->Iterations(6)->UseManualTime()->Unit(milliseconds);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
