// Reading a scheme's rates from a text file, line by line, every field checked.
#include "scheme_file.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "cell_grid.h"
#include "number_text.h"

namespace simulation {

namespace {

// The blank-separated fields of `line` before its comment.
std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream text(line.substr(0, line.find('#')));
  std::vector<std::string> fields;
  for (std::string field; text >> field;) fields.push_back(field);
  return fields;
}

// What is wrong with a transition line of a scheme of `states` states, or an empty text.
std::string add_transition(const std::vector<std::string>& fields,
                           occtools::gating::rates::Rates& scheme, std::vector<bool>& given) {
  std::int32_t from = 0;
  std::int32_t to = 0;
  double rate = 0.0;
  if (fields.size() != 3) return "a transition is three fields, from, to and rate";
  if (!read_number(fields[0], from) || !read_number(fields[1], to) || from < 1 || to < 1 ||
      from > scheme.states || to > scheme.states)
    return "the states of a transition are numbers from 1 to " + std::to_string(scheme.states);
  if (from == to) return "a transition goes from one state to another";
  if (!read_number(fields[2], rate) || !std::isfinite(rate) || rate < 0.0)
    return "the rate '" + fields[2] + "' is not a finite number of 0 or more";
  const auto index = static_cast<std::size_t>((from - 1) * max_states + to - 1);
  if (given[index])
    return "the transition from " + fields[0] + " to " + fields[1] + " is given twice";
  given[index] = true;
  scheme.q[from - 1][to - 1] = rate;
  return {};
}

}  // namespace

std::variant<occtools::gating::rates::Rates, std::string> read_scheme_file(
    const std::string& path) {
  std::ifstream in(path);
  if (!in) return "the rates file '" + path + "' cannot be opened";
  occtools::gating::rates::Rates scheme;
  std::vector<bool> given(max_states * max_states, false);
  std::int32_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> fields = fields_of(line);
    if (fields.empty()) continue;
    std::string error;
    if (scheme.states == 0) {
      if (fields.size() != 2 || fields[0] != "states" || !read_number(fields[1], scheme.states) ||
          scheme.states < 1 || scheme.states > max_states) {
        scheme.states = 0;
        error = "the first line must be 'states n' with n from 1 to " + std::to_string(max_states);
      }
    } else {
      error = add_transition(fields, scheme, given);
    }
    if (!error.empty())
      return "the rates file '" + path + "', line " + std::to_string(number) + ": " + error;
  }
  if (in.bad()) return "the rates file '" + path + "' cannot be read";
  if (scheme.states == 0) return "the rates file '" + path + "' gives no 'states n' line";
  return scheme;
}

}  // namespace simulation
