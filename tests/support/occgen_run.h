// occgen started as a child process in a scratch directory of its own, as a user starts it,
// and the records and reports that its runs are checked against.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

// Whether the build runs under a sanitizer that reserves address space of its own, so that a
// limit on the address space says nothing about the program's allocations.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool address_space_is_the_sanitizers = true;
#else
inline constexpr bool address_space_is_the_sanitizers = false;
#endif

class OccgenRun {
 public:
  struct Options {
    std::string program_name = "occgen";  // argument 0
    // By default the stop report is shown, as a user sees it.
    Environment environment = {{"NO_STOP_MESSAGE", std::nullopt}};
    std::optional<long> address_space_limit = {};  // bytes, when given
    std::optional<long> file_size_limit = {};      // bytes, when given
    std::optional<long> stack_limit = {};          // bytes, when given
    // Standard output, as for ProgramRun: collected unless a file or a descriptor is given.
    std::filesystem::path standard_output_file = {};
    bool standard_output_appends = false;
    int standard_output_descriptor = -1;
    std::chrono::milliseconds time_limit = default_time_limit;
  };

  // Runs occgen with `args` in the scratch directory.
  ChildResult run(std::vector<std::string> args, const Options& options) const;
  ChildResult run(std::vector<std::string> args) const { return run(std::move(args), Options{}); }
  // Starts it there, for a caller that acts while it runs.
  StartedProgram start(std::vector<std::string> args, const Options& options) const;

  std::filesystem::path path(const std::string& name) const { return scratch_ / name; }
  std::optional<std::string> file(const std::string& name) const;
  void write(const std::string& name, const std::string& content) const;
  void remove(const std::string& name) const;
  bool directory_is_empty() const;
  // The names in the scratch directory, hidden ones included, in order.
  std::vector<std::string> names() const;

 private:
  ScratchDirectory scratch_;
};

// Options that leave out the stop report.
OccgenRun::Options without_stop_report(std::optional<long> address_space_limit = std::nullopt);

// A 12-character list-directed integer field.
std::string list_integer_field(long value);

// The list-directed record of occgen's argument count.
std::string num_args_record(long count);

// A report is `head`, a line number and a line feed.
bool is_report_ending_in_line_number(const std::string& report, const std::string& head);

}  // namespace test_support
