// A scheme's rates read from a small text file.
//
// The file: lines of fields separated by blanks; text from `#` to the end of a line is a
// comment, and blank lines are skipped. The first line that is not blank gives the number of
// states, `states n` with 1 <= n <= max_states (cell_grid.h). Each line after it gives one
// transition, `from to rate`: the states numbered from 1 to n, from != to, and the rate per ms a
// finite number of 0 or more, or an expression (the rest of the line, blanks allowed) in the
// voltage V, mV of depolarisation from rest, and the constants declared above it
// (rate_expressions.h). A line `constant NAME expression` declares a constant, its expression
// in the constants before it. Transitions not given have rate 0, and none may be given twice.
// For example, a channel that opens at 0.5 and closes at 1 per ms, and one whose opening
// speeds up with depolarisation, three times faster at 10 degrees C more:
//
//   states 2
//   1 2 0.5   # closed to open
//   2 1 1.0   # open to closed
//
//   states 2
//   constant phi 3^((16.3 - 6.3) / 10)
//   1 2 phi * 0.1 * exp(V / 25)
//   2 1 phi * 0.2
#pragma once

#include <string>
#include <variant>

#include "rate_expressions.h"

namespace simulation {

// The scheme of the file at `path`, or a message that names the file, the line (and for an
// expression the column) and what is wrong with it.
std::variant<RateFunctions, std::string> read_scheme_file(const std::string& path);

}  // namespace simulation
