// The stand-in's device table. By default it holds one emulated device, the host CPU, with
// the capability the runtime reports for an emulated device (9999.9999), one multiprocessor
// per hardware thread and the CPU's clock. HOSTCUDA_DEVICES replaces that list with
// ';'-separated entries "major.minor,multiprocessors,clock_khz,name"; an empty value means
// no device, and a malformed value is reported once on standard error and gives no device.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "hostcuda/detail/devices.h"
#include "hostcuda/detail/errors.h"
#include "hostcuda/hostcuda.h"

namespace hostcuda {
namespace {

constexpr const char* devices_variable = "HOSTCUDA_DEVICES";
constexpr int emulated_capability = 9999;
constexpr int fallback_clock_khz = 1000000;
constexpr std::size_t max_name_length = sizeof(cudaDeviceProp::name) - 1;

struct Device {
  std::string name;
  int major = 0;
  int minor = 0;
  int multiprocessors = 0;
  int clock_khz = 0;
};

// The devices, and what cudaGetDeviceCount answers when there are none: cudaErrorNoDevice
// for an empty list, cudaErrorInvalidValue for a malformed HOSTCUDA_DEVICES.
struct DeviceTable {
  std::vector<Device> devices;
  cudaError_t empty_status = cudaErrorNoDevice;
};

// ---- the emulated device: the host CPU ----

// The value of the first "key : value" line of /proc/cpuinfo whose key is `key`.
std::optional<std::string> cpuinfo_value(std::string_view key) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string_view field(line.data(), colon);
    field = field.substr(0, field.find_last_not_of(" \t") + 1);
    if (field != key) continue;
    const auto start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return std::nullopt;
}

std::string cpu_name() {
  std::string name = cpuinfo_value("model name").value_or("");
  if (name.empty()) name = "host CPU";
  if (name.size() > max_name_length) name.resize(max_name_length);
  return name;
}

// The peak clock from cpufreq (kHz), else the current one from /proc/cpuinfo (MHz), else 1 GHz.
int cpu_clock_khz() {
  std::ifstream max_freq("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  long khz = 0;
  if (max_freq >> khz && khz > 0 && khz <= INT32_MAX) return static_cast<int>(khz);
  if (const auto mhz_text = cpuinfo_value("cpu MHz")) {
    const double mhz = std::strtod(mhz_text->c_str(), nullptr);
    if (mhz > 0 && mhz * 1000 <= INT32_MAX) return static_cast<int>(std::lround(mhz * 1000));
  }
  return fallback_clock_khz;
}

int hardware_threads() {
  const unsigned threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : static_cast<int>(threads);
}

Device host_cpu() {
  return Device{cpu_name(), emulated_capability, emulated_capability, hardware_threads(),
                cpu_clock_khz()};
}

// ---- HOSTCUDA_DEVICES ----

// A whole field as an int, or nothing when it is not one.
std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A whole field as an int of 0 or more, or nothing.
std::optional<int> parse_count(std::string_view text) {
  const auto value = parse_int(text);
  if (value && *value < 0) return std::nullopt;
  return value;
}

// Splits `text` at `separator` into at most `max_pieces` pieces, the last keeping the rest; a
// separator at either end gives an empty piece.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t max_pieces) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < max_pieces) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  pieces.push_back(text);
  return pieces;
}

// One entry "major.minor,multiprocessors,clock_khz,name" (the name may hold commas), or the
// reason why it is not one.
struct ParsedEntry {
  Device device;
  std::string problem;
};

std::string not_a_count(std::string_view field, std::string_view text) {
  return std::string(field) + " \"" + std::string(text) +
         "\" is not a whole number from 0 to 2147483647";
}

ParsedEntry parse_entry(std::string_view entry) {
  if (entry.empty()) return {{}, "the entry is empty"};
  const auto fields = split(entry, ',', 4);
  if (fields.size() != 4) return {{}, "it is not major.minor,multiprocessors,clock_khz,name"};
  const auto capability = split(fields[0], '.', 2);
  const auto major = parse_int(capability[0]);
  const auto minor = capability.size() == 2 ? parse_int(capability[1]) : std::nullopt;
  if (!major || !minor) {
    return {{}, "compute capability \"" + std::string(fields[0]) + "\" is not major.minor"};
  }
  const auto multiprocessors = parse_count(fields[1]);
  if (!multiprocessors) return {{}, not_a_count("multiprocessors", fields[1])};
  const auto clock_khz = parse_count(fields[2]);
  if (!clock_khz) return {{}, not_a_count("clock_khz", fields[2])};
  const std::string_view name = fields[3];
  if (name.empty()) return {{}, "the name is empty"};
  if (name.size() > max_name_length) {
    return {{}, "the name is longer than " + std::to_string(max_name_length) + " characters"};
  }
  return {Device{std::string(name), *major, *minor, *multiprocessors, *clock_khz}, {}};
}

void report_malformed(std::size_t entry_number, std::string_view entry,
                      const std::string& problem) {
  std::fprintf(stderr, "hostcuda: %s entry %zu (\"%.*s\"): %s; no device is reported\n",
               devices_variable, entry_number, static_cast<int>(entry.size()), entry.data(),
               problem.c_str());
}

DeviceTable parse_devices(std::string_view value) {
  DeviceTable table;
  if (value.empty()) return table;
  const auto entries = split(value, ';', std::string_view::npos);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto parsed = parse_entry(entries[i]);
    if (!parsed.problem.empty()) {
      report_malformed(i + 1, entries[i], parsed.problem);
      return DeviceTable{{}, cudaErrorInvalidValue};
    }
    table.devices.push_back(std::move(parsed.device));
  }
  return table;
}

DeviceTable read_device_table() {
  const char* value = std::getenv(devices_variable);
  if (value == nullptr) return DeviceTable{{host_cpu()}, cudaErrorNoDevice};
  return parse_devices(value);
}

// Read once per process, on first use; a function-local static makes that thread-safe. The
// table is never destroyed, so that calls from static destructors still find it.
const DeviceTable& device_table() {
  static const DeviceTable& table = *new DeviceTable(read_device_table());
  return table;
}

// The device that this host thread's calls address, as the runtime keeps it per thread.
constinit thread_local int current_device = 0;

const Device* find_device(int ordinal) {
  const auto& devices = device_table().devices;
  if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= devices.size()) return nullptr;
  return &devices[static_cast<std::size_t>(ordinal)];
}

}  // namespace

cudaError_t require_device() {
  return device_table().devices.empty() ? record_error(cudaErrorNoDevice) : cudaSuccess;
}

std::size_t device_count() { return device_table().devices.size(); }

int current_device_ordinal() { return current_device; }

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return record_error(cudaErrorInvalidValue);
  const DeviceTable& table = device_table();
  *count = static_cast<int>(table.devices.size());
  return table.devices.empty() ? record_error(table.empty_status) : cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (prop == nullptr) return record_error(cudaErrorInvalidValue);
  const Device* found = find_device(device);
  if (found == nullptr) return record_error(cudaErrorInvalidDevice);
  *prop = cudaDeviceProp{};
  std::memcpy(prop->name, found->name.data(), found->name.size());
  prop->major = found->major;
  prop->minor = found->minor;
  prop->clockRate = found->clock_khz;
  prop->multiProcessorCount = found->multiprocessors;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  if (value == nullptr) return record_error(cudaErrorInvalidValue);
  const Device* found = find_device(device);
  if (found == nullptr) return record_error(cudaErrorInvalidDevice);
  switch (attr) {
    case cudaDevAttrClockRate: *value = found->clock_khz; return cudaSuccess;
    case cudaDevAttrMultiProcessorCount: *value = found->multiprocessors; return cudaSuccess;
    case cudaDevAttrComputeCapabilityMajor: *value = found->major; return cudaSuccess;
    case cudaDevAttrComputeCapabilityMinor: *value = found->minor; return cudaSuccess;
  }
  return record_error(cudaErrorInvalidValue);
}

cudaError_t cudaSetDevice(int device) {
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  if (find_device(device) == nullptr) return record_error(cudaErrorInvalidDevice);
  current_device = device;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (device == nullptr) return record_error(cudaErrorInvalidValue);
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  *device = current_device;
  return cudaSuccess;
}

}  // namespace hostcuda
