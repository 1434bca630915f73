// Programs run by the benchmarks as child processes, timed, with their peak memory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

struct ChildRun {
  double seconds;      // wall time
  double cpu_seconds;  // user and system time of the child
  long peak_kib;       // the child's peak resident set
  int exit_status;     // -1 when a signal ended it
  std::string output;  // its standard output, when kept
};

// What becomes of a child's standard output.
enum class ChildOutput { discard, keep };

// Runs `program` with `args` in `directory` (the current one when empty), with this process's
// environment; its standard error is discarded, its standard output discarded or kept as
// `output` says. Throws std::runtime_error when it cannot be started.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& directory = {},
                   ChildOutput output = ChildOutput::discard);

}  // namespace bench_support
