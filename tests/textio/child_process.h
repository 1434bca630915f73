// The layer's test program (textio_child) run as a child process, through the shared helper.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace textio_test {

using test_support::ChildResult;
using test_support::ScratchDirectory;

struct ChildOptions {
  std::vector<std::string> arguments;      // after the program name
  std::vector<std::string> environment;    // NAME=value entries added to the test's own
  std::filesystem::path working_directory;
  // Where standard output goes instead of being captured (for example a full device).
  std::filesystem::path standard_output_file = {};
};

// Runs the test program with the test's environment less NO_STOP_MESSAGE, plus the entries
// of `options.environment`.
ChildResult run_child(const ChildOptions& options);

// The file's bytes, empty when it cannot be read.
std::string file_content(const std::filesystem::path& path);

}  // namespace textio_test
