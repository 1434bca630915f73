/*
 * Judges the p-values of a battery and prints those outside the suspect bounds, followed by a
 * count of the rest. Both tails count, so a fit that is too good is flagged like one that is too
 * poor.
 */
#include "tools/battery_report.h"

#include <algorithm>
#include <cstdio>

namespace battery_report {
namespace {

// Near 1, "1 - x" keeps the digits that matter.
void write_p_value(double p, std::FILE* out) {
  // A value of 1 - 1e-12 would print as 1 with three digits, but appears here as "1 - 1e-12".
  // Exactly 1 takes the other branch.
  if (p > 0.5 && p < 1.0) {
    std::fprintf(out, "1 - %.3g", 1.0 - p);
  } else {
    std::fprintf(out, "%.3g", p);
  }
}

// This only picks the label: 0.0005 is printed as suspect, 1e-12 as FAILED, and both make the
// summary return false.
bool clearly_failed(double p_value) { return p_value < clear || p_value > 1.0 - clear; }

}  // namespace

bool failed(double p_value) { return p_value < suspect || p_value > 1.0 - suspect; }

bool write_summary(const std::string& battery, const std::vector<Statistic>& statistics,
                   std::FILE* out) {
  for (const Statistic& statistic : statistics) {
    if (!failed(statistic.p_value)) continue;
    std::fprintf(out, "%s: %s %s, p = ", battery.c_str(),
                 clearly_failed(statistic.p_value) ? "FAILED" : "suspect", statistic.test.c_str());
    write_p_value(statistic.p_value, out);
    std::fputc('\n', out);
  }
  const auto passed = std::count_if(statistics.begin(), statistics.end(),
                                    [](const Statistic& s) { return !failed(s.p_value); });
  std::fprintf(out, "%s: %td of %zu statistics within [%g, %g]\n", battery.c_str(), passed,
               statistics.size(), suspect, 1.0 - suspect);
  return passed == static_cast<std::ptrdiff_t>(statistics.size());
}

}  // namespace battery_report
