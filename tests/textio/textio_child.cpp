// A program for the run-end tests: its first argument names a scenario, which ends the run in
// one of the ways the layer provides. Scenarios that end with a report first write the line
// number that the report must name as the record "line:" on standard output.
#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <map>
#include <source_location>
#include <string>

#include <sys/resource.h>

#include "textio/allocation.h"
#include "textio/fixed_text.h"
#include "textio/formatted_write.h"
#include "textio/internal_read.h"
#include "textio/program.h"
#include "textio/records.h"
#include "textio/run_end.h"
#include "textio/units.h"

namespace {

constexpr std::int32_t file_unit = 20;

std::source_location announced(const std::source_location& where) {
  textio::write_list(textio::stdout_unit, {"line:", static_cast<std::int32_t>(where.line())});
  return where;
}

std::string argument(std::int32_t n) {
  return std::string(textio::trim_trailing_blanks(textio::get_arg(n, 100)));
}

// Raises one flag with an operation on doubles (SSE) or on long doubles (x87).
void raise_flag(const std::string& name) {
  volatile double zero = 0.0, one = 1.0, tiny = DBL_MIN, huge = DBL_MAX;
  volatile double denormal = DBL_MIN / 4;
  volatile double result = 0.0;
  volatile long double x87_zero = 0.0L, x87_one = 1.0L, x87_result = 0.0L;
  if (name == "invalid") result = zero / zero;
  if (name == "denorm") result = denormal * one;
  if (name == "divide_by_zero") result = one / zero;
  if (name == "overflow") result = huge * huge;
  if (name == "underflow") result = tiny * tiny;
  if (name == "inexact") result = one / 3.0;
  if (name == "x87_divide_by_zero") x87_result = x87_one / x87_zero;
  (void)result;
  (void)x87_result;
}

// Arguments after the scenario: the flags to raise, then the stop.
void stop_after_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
  for (std::int32_t n = 2; n <= textio::arg_count(); ++n) raise_flag(argument(n));
  textio::stop_run();
}

void stop_after_output() {
  textio::write_list(textio::stdout_unit, {"before the stop"});
  std::feclearexcept(FE_ALL_EXCEPT);
  textio::stop_run();
}

void stop_with_message() {
  std::feclearexcept(FE_ALL_EXCEPT);
  textio::stop_run("cannot go on", 3);
}

// Each argument in brackets, cut or padded to 12 characters, on a record of its own.
void show_arguments() {
  textio::write_list(textio::stdout_unit, {"count:", textio::arg_count()});
  for (std::int32_t n = -1; n <= textio::arg_count() + 1; ++n)
    textio::write_list(textio::stdout_unit, {"[", textio::get_arg(n, 12), "]"});
}

void read_argument() {
  const std::int32_t value = textio::read_internal_int(textio::get_arg(2, 100), "(I10)",
                                                       announced(std::source_location::current()));
  textio::write_list(textio::stdout_unit, {"read:", value});
}

// Non-advancing fields left open on a file and on standard output at the normal end.
void end_with_open_lines() {
  textio::open_unit(file_unit, argument(2));
  textio::write_formatted(file_unit, "(I5)", 7, textio::Advance::no);
  textio::write_formatted(textio::stdout_unit, "(I5)", 8, textio::Advance::no);
}

void stop_with_open_line() {
  textio::open_unit(file_unit, argument(2));
  textio::write_list(file_unit, {"first record"});
  textio::write_formatted(file_unit, "(I5)", 9, textio::Advance::no);
  textio::stop_run();
}

// A fatal end leaves the file's open line without its line feed and closes nothing.
void fail_with_open_line() {
  textio::open_unit(file_unit, argument(2));
  textio::write_formatted(file_unit, "(I5)", 7, textio::Advance::no);
  textio::write_list(textio::stdout_unit, {"before the failure"});
  textio::read_internal_int("abc", "(I10)", announced(std::source_location::current()));
}

void open_twice() {
  const std::string name = argument(2);
  textio::open_unit(file_unit, name);
  textio::open_unit(file_unit + 1, " " + name + " ", {},
                    announced(std::source_location::current()));
}

void open_blank_name() {
  textio::open_unit(file_unit, "    ", {}, announced(std::source_location::current()));
}

void open_in_missing_directory() {
  textio::open_unit(file_unit, "missing/table.txt", {}, announced(std::source_location::current()));
}

void write_to_unconnected_unit() {
  textio::write_list(33, {"lost"}, announced(std::source_location::current()));
}

void write_fields_to_unconnected_unit() {
  textio::write_formatted(33, textio::parsed_format("(I5)"), 1, textio::Advance::no,
                          announced(std::source_location::current()));
}

void write_to_standard_input() {
  textio::write_list(textio::stdin_unit, {"lost"}, announced(std::source_location::current()));
}

void write_to_full_device() {
  textio::open_unit(file_unit, "/dev/full");
  textio::write_formatted(file_unit, "(I5)", 1, textio::Advance::no);
  textio::write_list(file_unit);
  textio::close_unit(file_unit, announced(std::source_location::current()));
}

// Fields beyond a buffer's worth: the refused write inside a non-advancing statement is
// dropped silently; the list-directed write that ends the row reports it.
void fill_full_device() {
  textio::open_unit(file_unit, "/dev/full");
  for (int field = 0; field < 300000; ++field)
    textio::write_formatted(file_unit, "(I5)", field, textio::Advance::no);
  textio::write_list(file_unit, {}, announced(std::source_location::current()));
}

// The full device's refusal surfaces at the end-of-run clean-up, when the buffer is written.
void stop_with_full_device() {
  textio::open_unit(file_unit, "/dev/full");
  textio::write_list(file_unit, {"lost"});
  textio::stop_run();
}

// An open whose buffer cannot be had: the address space is limited to what is mapped now,
// and the buffer is larger than what the heap has free.
void open_without_memory() {
  textio::write_list(textio::stdout_unit, {"before the open"});
  std::FILE* const status = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) return;
  std::fclose(status);
  const rlim_t mapped = static_cast<rlim_t>(pages) * 4096;
  const rlimit limit{mapped + (rlim_t{256} << 10), mapped + (rlim_t{256} << 10)};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return;
  textio::open_unit(file_unit, argument(2), {}, announced(std::source_location::current()));
}

void check_subscript_outside() {
  textio::write_list(textio::stdout_unit, {"before the check"});
  textio::check_subscript(4, 1, 3, 2, "iui", announced(std::source_location::current()));
}

void allocate_too_much() {
  textio::write_list(textio::stdout_unit, {"before the allocation"});
  textio::allocate(std::int64_t{1} << 60);
}

void write_parse_error() {
  textio::write_formatted(textio::stdout_unit, "(I5", 1, textio::Advance::no,
                          announced(std::source_location::current()));
}

void write_mismatched_item() {
  textio::write_formatted(textio::stdout_unit, "(I5)", 1.5, textio::Advance::yes,
                          announced(std::source_location::current()));
}

void read_with_real_descriptor() {
  textio::read_internal_int("12", "(F5.1)", announced(std::source_location::current()));
}

// Text that a host program prints with printf stays in order with the layer's records.
void mix_with_printf() {
  std::printf("printed first\n");
  textio::write_list(textio::stdout_unit, {"record"});
  std::printf("printed between\n");
  textio::write_formatted(textio::stdout_unit, "(I5)", 1, textio::Advance::no);
  std::printf(" printed after the field\n");
}

const std::map<std::string, void (*)()> scenarios{
    {"mix_with_printf", mix_with_printf},
    {"stop_after_flags", stop_after_flags},
    {"stop_after_output", stop_after_output},
    {"stop_with_message", stop_with_message},
    {"show_arguments", show_arguments},
    {"read_argument", read_argument},
    {"end_with_open_lines", end_with_open_lines},
    {"stop_with_open_line", stop_with_open_line},
    {"fail_with_open_line", fail_with_open_line},
    {"open_twice", open_twice},
    {"open_blank_name", open_blank_name},
    {"open_in_missing_directory", open_in_missing_directory},
    {"write_to_unconnected_unit", write_to_unconnected_unit},
    {"write_fields_to_unconnected_unit", write_fields_to_unconnected_unit},
    {"write_to_standard_input", write_to_standard_input},
    {"write_to_full_device", write_to_full_device},
    {"stop_with_full_device", stop_with_full_device},
    {"fill_full_device", fill_full_device},
    {"open_without_memory", open_without_memory},
    {"check_subscript_outside", check_subscript_outside},
    {"allocate_too_much", allocate_too_much},
    {"write_parse_error", write_parse_error},
    {"write_mismatched_item", write_mismatched_item},
    {"read_with_real_descriptor", read_with_real_descriptor},
};

void run_scenario() {
  const auto scenario = scenarios.find(argument(1));
  if (scenario == scenarios.end()) {
    textio::write_list(textio::stderr_unit, {"unknown scenario: ", argument(1)});
    textio::end_run(2);
  }
  scenario->second();
}

}  // namespace

// Huge requests must come back as failures under AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

int main(int argc, char** argv) { textio::run_program(argc, argv, run_scenario); }
