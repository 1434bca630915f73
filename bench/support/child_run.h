// Programs run by the benchmarks as child processes, timed, with their peak memory; and the
// scratch directories their files go to.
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

// A fresh directory under the temporary directory, removed with its files at destruction.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace bench_support
