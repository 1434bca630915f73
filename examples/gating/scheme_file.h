// A scheme's rates read from a small text file.
//
// The file: lines of fields separated by blanks; text from `#` to the end of a line is a
// comment, and blank lines are skipped. The first line that is not blank gives the number of
// states, `states n` with 1 <= n <= max_states (cell_grid.h). Each line after it gives one
// transition, `from to rate`: the states numbered from 1 to n, from != to, and the rate per ms a
// finite number of 0 or more. Transitions not given have rate 0, and none may be given twice. For
// example, a channel that opens at 0.5 and closes at 1 per ms:
//
//   states 2
//   1 2 0.5   # closed to open
//   2 1 1.0   # open to closed
#pragma once

#include <string>
#include <variant>

#include <gating/rates.h>

namespace simulation {

// The scheme of the file at `path`, or a message that names the file, the line and what is
// wrong with it.
std::variant<occtools::gating::rates::Rates, std::string> read_scheme_file(const std::string& path);

}  // namespace simulation
