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
};

// Runs `program` with `args` in `directory` (the current one when empty), its standard
// output and error discarded. Throws std::runtime_error when it cannot be started.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& directory = {});

}  // namespace bench_support
