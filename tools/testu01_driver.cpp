// Runs a TestU01 battery over 32-bit words read from standard input, then writes a summary of
// the p-values that TestU01 flags. Exit status: 0 when every statistic lies within
// [0.001, 0.999], 1 when any does not, 2 when the command line or the input was wrong.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <testu01/bbattery.h>
#include <testu01/swrite.h>
#include <testu01/unif01.h>
}

#include "tools/battery_report.h"
#include "tools/word_reader.h"

namespace {

struct Battery {
  std::string_view name;   // as given on the command line
  std::string_view title;  // as reported
  void (*run)(unif01_Gen*);
};

constexpr Battery batteries[] = {
    {"smallcrush", "SmallCrush", bbattery_SmallCrush},
    {"crush", "Crush", bbattery_Crush},
};

word_reader::WordReader input(stdin);

unsigned int next_word() { return input.next(); }

const Battery* battery_named(std::string_view name) {
  for (const Battery& battery : batteries) {
    if (battery.name == name) return &battery;
  }
  return nullptr;
}

// The p-values of the battery just run, one per statistic.
std::vector<battery_report::Statistic> statistics_of_last_run() {
  std::vector<battery_report::Statistic> statistics;
  for (int i = 0; i < bbattery_NTests; ++i) {
    statistics.push_back({bbattery_TestNames[i], bbattery_pVal[i]});
  }
  return statistics;
}

int usage_error(const std::string& complaint) {
  std::fprintf(stderr,
               "testu01_driver: %s\n"
               "usage: testu01_driver smallcrush|crush [--name NAME] < words\n"
               "  reads raw 32-bit words from standard input\n",
               complaint.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no battery given");
  const Battery* battery = battery_named(argv[1]);
  if (battery == nullptr)
    return usage_error("unknown battery '" + std::string(argv[1]) +
                       "' (expected smallcrush or crush)");
  const bool named = argc == 4 && std::strcmp(argv[2], "--name") == 0;
  if (argc != 2 && !named) return usage_error("the only option is --name NAME");
  std::string name = named ? argv[3] : "stdin";
  unif01_Gen* generator = unif01_CreateExternGenBits(name.data(), next_word);
  swrite_Basic = FALSE;  // per-test details off: the battery's own summary stays
  battery->run(generator);
  unif01_DeleteExternGenBits(generator);
  const bool passed =
      battery_report::write_summary(std::string(battery->title), statistics_of_last_run(), stdout);
  return passed ? 0 : 1;
}
