// Runs one of the test programs as a child process with its own HOSTCUDA_DEVICES, since the
// device table is read once per process.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace child_process {

struct Outcome {
  std::string out;  // standard output
  std::string err;  // standard error
  int status;       // exit status, or 128 + the signal that ended it
};

// Runs `program` with `args` in this process's environment, with HOSTCUDA_DEVICES set to
// `devices`, or removed when there is none.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::optional<std::string>& devices);

}  // namespace child_process
