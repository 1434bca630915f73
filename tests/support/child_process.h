// Runs code or a program in a child process and collects what it wrote and how it ended.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace test_support {

struct ChildResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int exit_status;  // the exit status, or -1 when a signal ended the child
};

// Runs `body` as the main program of a child process started by the text-record layer's
// process entry, with the given arguments after the program name "modules_test".
ChildResult run_in_child(const std::function<void()>& body,
                         const std::vector<std::string>& args = {});

// Runs `body` in a child process that shares this process's memory, so that what it stored
// before ending can be inspected afterwards. Standard output and error are collected.
ChildResult run_sharing_memory(const std::function<void()>& body);

// Environment variables to set (a value) or to remove (no value).
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProgramRun {
  std::filesystem::path program;
  std::string program_name = {};         // argument 0
  std::vector<std::string> args = {};    // the arguments after it
  std::filesystem::path directory = {};  // working directory of the child
  Environment environment = {};
  std::optional<long> address_space_limit = {};  // bytes, when given
  // Where standard output goes instead of being collected (for example a full device).
  std::filesystem::path standard_output_file = {};
};

ChildResult run_program(const ProgramRun& run);

// The bytes of a file, or no value when it does not exist.
std::optional<std::string> read_file(const std::filesystem::path& path);
// The bytes of a file, empty when it cannot be read.
std::string file_content(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace test_support
