// The summary of a TestU01 battery run: every statistic's p-value, judged against the
// bounds that TestU01 itself uses to flag a suspect result.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace battery_report {

struct Statistic {
  std::string test;
  double p_value;
};

// A p-value outside [suspect, 1 - suspect] is a failure (TestU01's gofw_Suspectp, the bound of
// its own summary); outside [clear, 1 - clear] it is what TestU01's guide calls a clear failure.
inline constexpr double suspect = 0.001;
inline constexpr double clear = 1e-10;

bool failed(double p_value);

// Writes one line per failed statistic and a closing line
// "BATTERY: N of M statistics within [0.001, 0.999]"; returns whether none failed.
bool write_summary(const std::string& battery, const std::vector<Statistic>& statistics,
                   std::FILE* out);

}  // namespace battery_report
