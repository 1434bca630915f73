// A scheme whose rates may be functions of the voltage: each rate a number or an expression in
// V (mV of depolarisation from rest) and the scheme's named constants, evaluated on the host
// for each voltage a run visits. Expressions are read by muparser: + - * / ^, comparisons,
// `c ? a : b`, and functions such as exp, ln, log10, sqrt, abs, sin, min, max.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gating/rates.h>

namespace simulation {

// Where a piece of text starts in a rates file: its line and its column, both from 1.
struct FilePlace {
  std::int32_t line = 0;
  std::int32_t column = 0;
};

class RateFunctions {
 public:
  // A scheme of `states` states, every rate 0.
  explicit RateFunctions(std::int32_t states = 0);

  std::int32_t states() const { return states_; }

  // Declares the constant `name` with the value of `expression`, an expression in the
  // constants declared before it (not in V), which starts at `place`. Returns an empty text,
  // or what is wrong: a name that is not one (letters, digits and _, not from a digit), is V,
  // or is declared already; an expression that does not parse (at its column), or whose value
  // is not finite.
  std::string declare_constant(const std::string& name, const std::string& expression,
                               FilePlace place);

  // Sets the rate per ms from state `from` to state `to` (0-based, from != to) to `value`.
  void set_rate(std::int32_t from, std::int32_t to, double value);

  // Sets the rate from `from` to `to` to `expression`, in V and the constants declared before
  // it, which starts at `place`. Returns an empty text, or what is wrong with it: a syntax
  // error or an unknown name, with the column where muparser found it.
  std::string set_rate(std::int32_t from, std::int32_t to, const std::string& expression,
                       FilePlace place);

  // Whether any rate is an expression that uses V.
  bool depends_on_voltage() const;

  // The scheme at `voltage` mV, or a message naming the transition, its line and the voltage
  // when a rate evaluates to a negative, NaN or infinite value there.
  std::variant<occtools::gating::rates::Rates, std::string> at(double voltage) const;

 private:
  struct Evaluator;

  std::int32_t states_ = 0;
  occtools::gating::rates::Rates numbers_;  // the rates given as numbers
  // The rates given as expressions, shared by copies of the scheme: evaluation sets the
  // evaluator's voltage, so copies are not used from several threads at once.
  std::shared_ptr<Evaluator> evaluator_;
};

}  // namespace simulation
