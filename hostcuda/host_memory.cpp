// The memory that the host can back now, read from the system's accounts: /proc/meminfo and
// the memory controller of the process's control group (either hierarchy).
#include "hostcuda/detail/host_memory.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace hostcuda {
namespace {

constexpr std::uint64_t unknown = std::numeric_limits<std::uint64_t>::max();

// MemAvailable of /proc/meminfo, in bytes.
std::optional<std::uint64_t> system_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return std::nullopt;
}

// The first number in a control-group file; nothing for "max" or a file that is not there.
std::optional<std::uint64_t> number_in(const std::string& path) {
  std::ifstream file(path);
  std::uint64_t value = 0;
  if (file >> value) return value;
  return std::nullopt;
}

// The path of the process's group in the hierarchy whose controllers field is `controllers`
// ("" for the unified hierarchy, "memory" for the memory controller's own).
std::optional<std::string> group_path(std::string_view controllers) {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    if (std::string_view(line).substr(first + 1, second - first - 1) == controllers)
      return line.substr(second + 1);
  }
  return std::nullopt;
}

// What a limit leaves: limit - usage, 0 when the usage has reached it.
std::uint64_t room_under(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> usage) {
  if (!limit || !usage) return unknown;
  return *limit > *usage ? *limit - *usage : 0;
}

std::uint64_t group_room() {
  std::uint64_t room = unknown;
  if (const auto path = group_path("")) {
    const std::string group = "/sys/fs/cgroup" + *path;
    room = std::min(
        room, room_under(number_in(group + "/memory.max"), number_in(group + "/memory.current")));
  }
  if (const auto path = group_path("memory")) {
    const std::string group = "/sys/fs/cgroup/memory" + *path;
    room = std::min(room, room_under(number_in(group + "/memory.limit_in_bytes"),
                                     number_in(group + "/memory.usage_in_bytes")));
  }
  return room;
}

}  // namespace

std::uint64_t available_host_memory() {
  return std::min(system_available().value_or(unknown), group_room());
}

}  // namespace hostcuda
