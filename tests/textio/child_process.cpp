/*
 * Starts the test program through test_support::run_program, after turning NAME=value texts into
 * the name and value pairs that it takes.
 */
#include "tests/textio/child_process.h"

#include <optional>
#include <string_view>
#include <utility>

namespace textio_test {

namespace {

// NAME=value entries as variables to set, after NO_STOP_MESSAGE is removed.
std::vector<std::pair<std::string, std::optional<std::string>>> child_environment(
    const std::vector<std::string>& additions) {
  // The removal comes first in the list, so a caller's own NO_STOP_MESSAGE entry follows it.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment{
      {"NO_STOP_MESSAGE", std::nullopt}};
  for (const std::string& entry : additions) {
    // Splitting at the first '=' lets a value contain others: "A=b=c" sets A to "b=c". Each entry
    // must have an '='.
    const std::size_t equals = entry.find('=');
    environment.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return environment;
}

}  // namespace

ChildResult run_child(const ChildOptions& options) {
  // The limits are left at ProgramRun's defaults, so the child gets the default time limit.
  return test_support::run_program({.program = TEXTIO_CHILD_PROGRAM,
                                    .program_name = TEXTIO_CHILD_PROGRAM,
                                    .args = options.arguments,
                                    .directory = options.working_directory,
                                    .environment = child_environment(options.environment),
                                    .standard_output_file = options.standard_output_file});
}

std::string file_content(const std::filesystem::path& path) {
  // A missing file and an empty one both give an empty string here.
  return test_support::read_file(path).value_or("");
}

}  // namespace textio_test
