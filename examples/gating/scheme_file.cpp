// Reading a scheme's rates from a text file, line by line, every field checked.
#include "scheme_file.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>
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

// The text of `line` (its comment removed) after its first `skip` fields, without the blanks
// around it, and its column from 1.
std::pair<std::string, std::int32_t> rest_after(const std::string& line, std::size_t skip) {
  const std::string text = line.substr(0, line.find('#'));
  constexpr const char* blanks = " \t\r\v\f";
  std::size_t at = text.find_first_not_of(blanks);
  for (std::size_t k = 0; k < skip && at != std::string::npos; ++k)
    at = text.find_first_not_of(blanks, text.find_first_of(blanks, at));
  if (at == std::string::npos) return {std::string(), 0};
  const std::size_t end = text.find_last_not_of(blanks);
  return {text.substr(at, end + 1 - at), static_cast<std::int32_t>(at + 1)};
}

// What is wrong with a transition line of a scheme of `states` states, or an empty text.
std::string add_transition(const std::vector<std::string>& fields, const std::string& line,
                           std::int32_t number, RateFunctions& scheme, std::vector<bool>& given) {
  std::int32_t from = 0;
  std::int32_t to = 0;
  double rate = 0.0;
  if (fields.size() < 3) return "a transition is from, to and a rate";
  if (!read_number(fields[0], from) || !read_number(fields[1], to) || from < 1 || to < 1 ||
      from > scheme.states() || to > scheme.states())
    return "the states of a transition are numbers from 1 to " + std::to_string(scheme.states());
  if (from == to) return "a transition goes from one state to another";
  const auto index = static_cast<std::size_t>((from - 1) * max_states + to - 1);
  if (given[index])
    return "the transition from " + fields[0] + " to " + fields[1] + " is given twice";
  given[index] = true;
  if (fields.size() == 3 && read_number(fields[2], rate)) {
    if (!std::isfinite(rate) || rate < 0.0)
      return "the rate '" + fields[2] + "' is not a finite number of 0 or more";
    scheme.set_rate(from - 1, to - 1, rate);
    return {};
  }
  const auto [expression, column] = rest_after(line, 2);
  return scheme.set_rate(from - 1, to - 1, expression, FilePlace{number, column});
}

// What is wrong with a `constant NAME expression` line, or an empty text.
std::string add_constant(const std::vector<std::string>& fields, const std::string& line,
                         std::int32_t number, RateFunctions& scheme) {
  if (fields.size() < 3) return "a constant is 'constant NAME expression'";
  const auto [expression, column] = rest_after(line, 2);
  return scheme.declare_constant(fields[1], expression, FilePlace{number, column});
}

}  // namespace

std::variant<RateFunctions, std::string> read_scheme_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "the rates file '" + path + "' cannot be opened";
  RateFunctions scheme;
  std::vector<bool> given(max_states * max_states, false);
  std::int32_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::vector<std::string> fields = fields_of(line);
    if (fields.empty()) continue;
    std::string error;
    std::int32_t states = 0;
    if (scheme.states() == 0) {
      if (fields.size() != 2 || fields[0] != "states" || !read_number(fields[1], states) ||
          states < 1 || states > max_states)
        error = "the first line must be 'states n' with n from 1 to " + std::to_string(max_states);
      else
        scheme = RateFunctions(states);
    } else if (fields[0] == "constant") {
      error = add_constant(fields, line, number, scheme);
    } else {
      error = add_transition(fields, line, number, scheme, given);
    }
    // The expressions' messages name their line and column themselves.
    if (!error.empty() && !error.starts_with("line "))
      error = "line " + std::to_string(number) + ": " + error;
    if (!error.empty()) return "the rates file '" + path + "', " + error;
  }
  if (in.bad()) return "the rates file '" + path + "' cannot be read";
  if (scheme.states() == 0) return "the rates file '" + path + "' gives no 'states n' line";
  return scheme;
}

}  // namespace simulation
