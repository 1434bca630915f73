/*
 * Turns arguments and options into a ProgramRun whose working directory is the object's scratch
 * directory, and hands it to run_program or start_program. The file helpers resolve names against
 * that same directory, so a test can write inputs before a run and look at what the run left
 * behind afterwards. The free functions at the end build the exact text records that output is
 * compared with, and check the shape of a report whose line number is not fixed.
 */
#include "tests/support/occgen_run.h"

#include <utility>

namespace test_support {

namespace {

ProgramRun occgen_program(std::vector<std::string> args, const std::filesystem::path& directory,
                          const OccgenRun::Options& options) {
  return {.program = OCCGEN_PATH,
          .program_name = options.program_name,
          .args = std::move(args),
          .directory = directory,
          .environment = options.environment,
          .address_space_limit = options.address_space_limit,
          .file_size_limit = options.file_size_limit,
          .stack_limit = options.stack_limit,
          .standard_output_file = options.standard_output_file,
          .standard_output_appends = options.standard_output_appends,
          .standard_output_descriptor = options.standard_output_descriptor,
          .time_limit = options.time_limit};
}

}  // namespace

ChildResult OccgenRun::run(std::vector<std::string> args, const Options& options) const {
  return run_program(occgen_program(std::move(args), scratch_.path(), options));
}

// This object must outlive the started program, because its destruction removes the directory the
// child works in.
StartedProgram OccgenRun::start(std::vector<std::string> args, const Options& options) const {
  return start_program(occgen_program(std::move(args), scratch_.path(), options));
}

// No value means that the file is missing, which keeps it apart from a file that exists but is
// empty.
std::optional<std::string> OccgenRun::file(const std::string& name) const {
  return read_file(scratch_ / name);
}

void OccgenRun::write(const std::string& name, const std::string& content) const {
  write_file(scratch_ / name, content);
}

// A name that does not exist is no error here: std::filesystem::remove then returns false.
void OccgenRun::remove(const std::string& name) const { std::filesystem::remove(scratch_ / name); }

bool OccgenRun::directory_is_empty() const { return std::filesystem::is_empty(scratch_.path()); }

std::vector<std::string> OccgenRun::names() const { return names_in(scratch_.path()); }

// NO_STOP_MESSAGE is set to an empty value here, whereas the default Options remove it; being set
// at all is what differs.
OccgenRun::Options without_stop_report(std::optional<long> address_space_limit) {
  return {.environment = {{"NO_STOP_MESSAGE", ""}}, .address_space_limit = address_space_limit};
}

// The value may take at most 12 characters, its sign included, since the padding is an unsigned
// difference. For example, 42 gives ten blanks and "42".
std::string list_integer_field(long value) {
  const std::string digits = std::to_string(value);
  return std::string(12 - digits.size(), ' ') + digits;
}

std::string num_args_record(long count) { return " num_args: " + list_integer_field(count) + "\n"; }

bool is_report_ending_in_line_number(const std::string& report, const std::string& head) {
  if (!report.starts_with(head) || !report.ends_with("\n")) return false;
  const std::string number = report.substr(head.size(), report.size() - head.size() - 1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace test_support
