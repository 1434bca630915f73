/*
 * Keeps the command line for the length of the run and frames the main program: run_program stores
 * the arguments, sets up standard output, calls the main program and ends the run with status 0.
 * The argument functions read what it stored, so before it they find no arguments.
 */
#include "textio/program.h"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "textio/fixed_text.h"
#include "textio/run_end.h"

namespace textio {

namespace {

int stored_argument_count = 0;
char** stored_arguments = nullptr;

// Standard output goes to the terminal line by line, and elsewhere through a large buffer.
void set_standard_output_buffering() {
  // Static because stdout goes on using the buffer until the process ends.
  static char buffer[std::size_t{1} << 20];
  if (::isatty(STDOUT_FILENO))
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  else
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

}  // namespace

// An argc of 0 gives 0 here, not -1.
std::int32_t arg_count() { return std::max(stored_argument_count - 1, 0); }

std::string get_arg(std::int32_t n, std::int32_t length) {
  return fixed_text(arg_text(n), static_cast<std::size_t>(std::max(length, 0)));
}

std::string_view arg_text(std::int32_t n) {
  if (n < 0 || n >= stored_argument_count) return {};
  return stored_arguments[n];
}

void run_program(int argc, char** argv, void (*main_program)()) {
  stored_argument_count = argc;
  stored_arguments = argv;
  set_standard_output_buffering();
  main_program();
  end_run(0);
}

}  // namespace textio
