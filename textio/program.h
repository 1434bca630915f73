// The process entry and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textio {

// Number of command-line arguments after the program name.
std::int32_t arg_count();

// Argument `n` (0 is the program name) as a text of exactly `length` characters; a number
// below 0 or above arg_count() gives `length` blanks.
std::string get_arg(std::int32_t n, std::int32_t length);

// Argument `n` as given, however long; empty for a number below 0 or above arg_count().
std::string_view arg_text(std::int32_t n);

// Stores the arguments, connects the standard units, runs `main_program`, then end_run(0).
[[noreturn]] void run_program(int argc, char** argv, void (*main_program)());

}  // namespace textio
