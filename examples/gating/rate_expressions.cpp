// Rates as muparser expressions in the voltage and the scheme's constants.
#include "rate_expressions.h"

#include <muParser.h>

#include <cmath>
#include <cstdio>

namespace simulation {

namespace {

// Builds a scheme's rates in two layers: plain numbers go straight into a table, while expressions
// become muparser parsers kept in an evaluator. Constants are evaluated once, when declared, and
// handed to each parser prepared afterwards, so declarations must come before their use. at()
// copies the table, sets the voltage that the parsers share, and overwrites the entries that have
// an expression. Parsing errors come back as text when a rate is set, bad values when a voltage is
// evaluated.
constexpr const char* voltage_name = "V";

// muparser's message, its position in the expression replaced by the column in the file.
std::string at_column(FilePlace place, const mu::ParserError& error) {
  // muparser counts positions from 0 and place.column from 1, so the sum is again from 1: an
  // expression at column 5 with an error at position 3 gives column 8. A negative position,
  // meaning none is known, points at the expression's start.
  const std::int32_t column = place.column + std::max(0, error.GetPos());
  std::string message = error.GetMsg();
  const std::size_t position = message.find(" at position ");
  if (position != std::string::npos) message.erase(position);
  // Cutting the position can leave a dangling word: 'Unexpected token "x" found at position 3.' is
  // reduced to 'Unexpected token "x"'.
  if (message.ends_with(" found")) message.erase(message.size() - 6);
  return "line " + std::to_string(place.line) + ", column " + std::to_string(column) + ": " +
         message;
}

std::string decimal(double value) {
  // printf may write a NaN as nan or -nan depending on the platform; one spelling keeps the
  // messages the same.
  if (std::isnan(value)) return "NaN";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace

// One parser per rate given as an expression, each bound to the one voltage variable.
struct RateFunctions::Evaluator {
  struct Rate {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t line = 0;
    mu::Parser parser;
  };

  // Parsers hold this member's address, so the evaluator must stay where it was made while they
  // exist.
  double voltage = 0.0;
  std::map<std::string, double> constants;
  // Held by pointer, so that growing the vector does not move a parser.
  std::vector<std::unique_ptr<Rate>> rates;

  // A parser that knows the constants so far and, when `with_voltage`, V.
  void prepare(mu::Parser& parser, bool with_voltage) {
    for (const auto& [name, value] : constants) parser.DefineConst(name, value);
    // Left unbound, V is an unknown name, which is how a constant that uses it gets refused.
    if (with_voltage) parser.DefineVar(voltage_name, &voltage);
  }
};

RateFunctions::RateFunctions(std::int32_t states)
    : states_(states), evaluator_(std::make_shared<Evaluator>()) {
  // Copies of the object have their own number table but share the evaluator, so an expression
  // added through one copy appears in the others.
  numbers_.states = states;
}

std::string RateFunctions::declare_constant(const std::string& name,
                                            const std::string& expression, FilePlace place) {
  // The leading "line " also tells read_scheme_file not to add a line number of its own.
  const std::string where = "line " + std::to_string(place.line) + ": ";
  if (name == voltage_name) return where + "V is the voltage, not a constant";
  if (evaluator_->constants.contains(name))
    return where + "the constant '" + name + "' is declared twice";
  mu::Parser parser;
  double value = 0.0;
  try {
    evaluator_->prepare(parser, false);
    parser.SetExpr(expression);
    value = parser.Eval();
    mu::Parser names;
    names.DefineConst(name, value);  // refuses a name that is not one
  } catch (const mu::ParserError& error) {
    return at_column(place, error);
  }
  // Overflow does not throw: exp(1000) evaluates to infinity and is caught here, before the
  // constant is stored.
  if (!std::isfinite(value))
    return where + "the constant '" + name + "' is " + decimal(value) + ", not finite";
  evaluator_->constants.emplace(name, value);
  return {};
}

void RateFunctions::set_rate(std::int32_t from, std::int32_t to, double value) {
  // Indices are not checked here; add_transition has already limited them to the scheme's states.
  numbers_.q[from][to] = value;
}

std::string RateFunctions::set_rate(std::int32_t from, std::int32_t to,
                                    const std::string& expression, FilePlace place) {
  auto rate = std::make_unique<Evaluator::Rate>();
  rate->from = from;
  rate->to = to;
  rate->line = place.line;
  try {
    evaluator_->prepare(rate->parser, true);
    rate->parser.SetExpr(expression);
    // The value is dropped, since a rate that is invalid at the voltage now set may be valid at
    // those the run visits; at() judges it there.
    rate->parser.Eval();  // parses it: a syntax error or an unknown name throws here
  } catch (const mu::ParserError& error) {
    return at_column(place, error);
  }
  evaluator_->rates.push_back(std::move(rate));
  return {};
}

bool RateFunctions::depends_on_voltage() const {
  // Mention counts, not effect: 0 * V makes the scheme voltage-dependent.
  for (const auto& rate : evaluator_->rates)
    if (rate->parser.GetUsedVar().contains(voltage_name)) return true;
  return false;
}

std::variant<occtools::gating::rates::Rates, std::string> RateFunctions::at(
    double voltage) const {
  occtools::gating::rates::Rates scheme = numbers_;
  evaluator_->voltage = voltage;
  for (const auto& rate : evaluator_->rates) {
    const double value = rate->parser.Eval();
    // A NaN compares false with 0, so the finite test is needed beside the sign test. For example,
    // 0.1 * V at -5 mV gives -0.5 and is refused.
    if (!std::isfinite(value) || value < 0.0)
      return "the rate from " + std::to_string(rate->from + 1) + " to " +
             std::to_string(rate->to + 1) + " (line " + std::to_string(rate->line) + ") is " +
             decimal(value) + " at " + decimal(voltage) +
             " mV, not a finite number of 0 or more";
    scheme.q[rate->from][rate->to] = value;
  }
  return scheme;
}

}  // namespace simulation
