// gen_rand_saru_c2050 at the sizes a simulation calls it with, on 1, 2, 4 and all hardware
// threads: the time per call and its ratio to a constant fill of the same bytes on the same
// threads (the faster of the calling thread alone and all of them), measured side by side.
//
// HOSTCUDA_THREADS is read once per process, so every measurement runs in a child process of
// this program (`--measure <generators> <draws> <repetitions>`) with the variable set. For
// each size the thread counts take turns, round after round, and the table gives the median
// over the rounds. The load average of the machine is printed before and after.
//
//   gpurng_sizes_bench [--rounds N] [--repetitions N] [--sizes GxD,GxD,...]
#include "bench/gpurng/size_measurement.h"
#include "bench/support/child_run.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Size {
  std::int32_t generators;
  std::int32_t draws;
};

struct Options {
  int rounds = 3;
  int repetitions = 5;
  std::vector<Size> sizes;
};

std::vector<Size> default_sizes() {
  std::vector<Size> sizes;
  for (const int log2_generators : {8, 12, 16, 20, 24}) {
    for (const std::int32_t draws : {1, 4, 64}) sizes.push_back({1 << log2_generators, draws});
  }
  return sizes;
}

// "GxD,GxD,...": generators and draws of each size.
std::vector<Size> parse_sizes(const std::string& text) {
  std::vector<Size> sizes;
  std::istringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    const std::size_t cross = item.find('x');
    if (cross == std::string::npos) continue;
    sizes.push_back({std::stoi(item.substr(0, cross)), std::stoi(item.substr(cross + 1))});
  }
  return sizes;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--repetitions") options.repetitions = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--sizes") options.sizes = parse_sizes(argv[i + 1]);
  }
  if (options.sizes.empty()) options.sizes = default_sizes();
  return options;
}

std::vector<unsigned int> thread_counts() {
  const unsigned int hardware = std::max(std::thread::hardware_concurrency(), 1u);
  const std::set<unsigned int> counts{1, 2, 4, hardware};
  return {counts.begin(), counts.end()};
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The medians of one child: draw, fill_alone and (with several threads) fill_team, in ns.
using Medians = std::map<std::string, double>;

Medians parse_medians(const std::string& output) {
  Medians medians;
  std::istringstream lines(output);
  std::string name;
  double nanoseconds = 0;
  while (lines >> name >> nanoseconds) medians[name] = nanoseconds;
  return medians;
}

Medians measure_in_child(const std::string& program, Size size, unsigned int threads,
                         int repetitions) {
  setenv("HOSTCUDA_THREADS", std::to_string(threads).c_str(), 1);
  const bench_support::ChildRun run =
      bench_support::run_child(program,
                               {"--measure", std::to_string(size.generators),
                                std::to_string(size.draws), std::to_string(repetitions)},
                               {}, bench_support::ChildOutput::keep);
  return run.exit_status == 0 ? parse_medians(run.output) : Medians{};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A draw call's time and the fill's, each the median over the rounds.
struct Figures {
  double draw_ns = 0;
  double fill_ns = 0;
};

Figures over_rounds(const std::vector<Medians>& rounds) {
  std::vector<double> draws, fills;
  for (const Medians& medians : rounds) {
    if (!medians.contains("draw") || !medians.contains("fill_alone")) continue;
    draws.push_back(medians.at("draw"));
    const auto team = medians.find("fill_team");
    const double alone = medians.at("fill_alone");
    fills.push_back(team == medians.end() ? alone : std::min(alone, team->second));
  }
  return {median(draws), median(fills)};
}

std::string size_label(Size size) {
  const int log2_generators = std::countr_zero(static_cast<unsigned int>(size.generators));
  const bool power_of_two = size.generators > 0 && (size.generators & (size.generators - 1)) == 0;
  const std::string generators =
      power_of_two ? "2^" + std::to_string(log2_generators) : std::to_string(size.generators);
  return generators + " × " + std::to_string(size.draws);
}

void print_header(const std::vector<unsigned int>& counts) {
  std::printf("| generators × draws |");
  for (const unsigned int threads : counts) {
    std::printf(" µs, %u thread%s | fill ratio |", threads, threads == 1 ? "" : "s");
  }
  std::printf("\n|---|");
  for (std::size_t i = 0; i < counts.size(); ++i) std::printf("---:|---:|");
  std::printf("\n");
}

void print_row(Size size, const std::vector<Figures>& figures) {
  std::printf("| %s |", size_label(size).c_str());
  for (const Figures& f : figures) {
    const double ratio = f.draw_ns > 0 ? f.fill_ns / f.draw_ns : 0;
    std::printf(" %.2f | %.2f |", f.draw_ns / 1000, ratio);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The slowest that each thread count was against one thread, over all sizes.
void print_worst_against_one_thread(const std::vector<Size>& sizes,
                                    const std::vector<unsigned int>& counts,
                                    const std::vector<std::vector<Figures>>& table) {
  for (std::size_t t = 1; t < counts.size(); ++t) {
    double worst = 0;
    std::size_t where = 0;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      const double against_one = table[s][t].draw_ns / table[s][0].draw_ns;
      if (against_one > worst) {
        worst = against_one;
        where = s;
      }
    }
    std::printf("%u threads: at most %.2f x the time of one thread (at %s)\n", counts[t], worst,
                size_label(sizes[where]).c_str());
  }
}

int run_table(const Options& options) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::vector<unsigned int> counts = thread_counts();
  std::printf("load average before: %s; %u hardware threads; %d rounds of %d repetitions\n\n",
              load_average().c_str(), std::max(std::thread::hardware_concurrency(), 1u),
              options.rounds, options.repetitions);
  print_header(counts);
  std::vector<std::vector<Figures>> table;
  for (const Size size : options.sizes) {
    std::vector<std::vector<Medians>> rounds(counts.size());
    for (int round = 0; round < options.rounds; ++round) {
      for (std::size_t t = 0; t < counts.size(); ++t) {
        rounds[t].push_back(measure_in_child(program, size, counts[t], options.repetitions));
      }
    }
    std::vector<Figures> row;
    for (const std::vector<Medians>& of_count : rounds) row.push_back(over_rounds(of_count));
    print_row(size, row);
    table.push_back(row);
  }
  std::printf("\nfill ratio: the fill's time over the call's; 1 means as fast as the fill.\n");
  print_worst_against_one_thread(options.sizes, counts, table);
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--measure") {
    bench_gpurng::measure_size(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    return 0;
  }
  return run_table(parse_options(argc, argv));
}
