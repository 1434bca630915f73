// occgen started as a child process in a scratch directory of its own, as a user starts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace reliability_test {

// Whether the build runs under a sanitizer that reserves address space of its own, so that a
// limit on the address space says nothing about the program's allocations.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool address_space_is_the_sanitizers = true;
#else
inline constexpr bool address_space_is_the_sanitizers = false;
#endif

class OccgenRun {
 public:
  // occgen with `args`, without the stop report, and with at most `address_space` bytes of
  // address space when given.
  test_support::ChildResult run(std::vector<std::string> args,
                                std::optional<long> address_space = std::nullopt) const {
    return test_support::run_program({OCCGEN_PATH, "occgen", std::move(args), scratch_.path(),
                                      {{"NO_STOP_MESSAGE", ""}}, address_space});
  }

  std::string path(const std::string& name) const { return (scratch_ / name).string(); }
  std::optional<std::string> file(const std::string& name) const {
    return test_support::read_file(scratch_ / name);
  }
  void write(const std::string& name, const std::string& content) const {
    test_support::write_file(scratch_ / name, content);
  }
  void remove(const std::string& name) const { std::filesystem::remove(scratch_ / name); }

 private:
  test_support::ScratchDirectory scratch_;
};

// The list-directed record of occgen's argument count.
inline std::string num_args_record(int count) {
  const std::string digits = std::to_string(count);
  return " num_args: " + std::string(12 - digits.size(), ' ') + digits + "\n";
}

// A report is `head`, a line number and a line feed.
inline bool is_report_ending_in_line_number(const std::string& report, const std::string& head) {
  if (!report.starts_with(head) || !report.ends_with("\n")) return false;
  const std::string number = report.substr(head.size(), report.size() - head.size() - 1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace reliability_test
