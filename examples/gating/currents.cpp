// Currents from the conducting states' channels.
#include "currents.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "number_text.h"

namespace simulation {

Current current_of(const Conduction& conduction, double voltage, std::span<const double> means,
                   std::span<const double> probabilities, double channels, double cells) {
  double open_mean = 0.0;
  double p = 0.0;
  for (const std::int32_t s : conduction.states) {
    open_mean += means[s];
    p += probabilities[s];
  }
  // Rounding can carry the sum just past 1, which would make 1 - p negative and the square root
  // below NaN.
  p = std::min(1.0, p);
  const double drive = conduction.conductance * (voltage - conduction.reversal);
  // With a drive of 2, 100 channels, p = 0.5 and 25 cells, master is 100 and se is 2 sqrt(100 x
  // 0.25 / 25) = 2.
  return Current{drive * open_mean, drive * channels * p,
                 std::abs(drive) * std::sqrt(channels * p * (1.0 - p) / cells)};
}

std::vector<std::string> current_columns() { return {"current", "current_master", "current_se"}; }

bool read_conducting_states(const std::string& text, std::int32_t scheme_states,
                            std::vector<std::int32_t>& states) {
  std::istringstream list(text);
  std::vector<std::int32_t> read;
  for (std::string item; std::getline(list, item, ',');) {
    std::int32_t state = 0;
    if (!read_number(item, state) || state < 1 || state > scheme_states ||
        std::find(read.begin(), read.end(), state - 1) != read.end())
      return false;
    read.push_back(state - 1);
  }
  // getline yields no empty item after a final comma, so "1," would otherwise pass as "1"; states
  // is assigned only after this last check, so a refused list leaves it unchanged.
  if (read.empty() || text.ends_with(',')) return false;
  states = std::move(read);
  return true;
}

}  // namespace simulation
