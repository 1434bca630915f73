// cutGetMaxGflopsDeviceId of the CUDA build against the CUDA runtime's own device list: on a
// machine with devices, the ordinal and the two lines of the device that the list ranks
// first; where the runtime has no device (no driver, or no GPU), ordinal 0 and the no-device
// lines. The selection runs in the select probe, a child process whose exit status is the
// ordinal; this process reads the device list itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/gpu_runtime.h"

namespace {

test_support::ChildResult select_in_child() {
  return test_support::run_program(
      {.program = DEVSEL_SELECT_PROBE, .program_name = DEVSEL_SELECT_PROBE});
}

std::string choice_lines(int ordinal, const std::string& name, int major, int minor) {
  return "\nDevice " + std::to_string(ordinal) + ": \"" + name +
         "\"\nCompute Capability    : " + std::to_string(major) + "." + std::to_string(minor) +
         "\n";
}

struct RuntimeDevice {
  int ordinal;
  std::string name;
  int major, minor;
  std::int64_t clock_times_multiprocessors;  // kHz x multiprocessors
};

int attribute(cudaDeviceAttr attr, int device) {
  int value = 0;
  EXPECT_EQ(cudaDeviceGetAttribute(&value, attr, device), cudaSuccess) << "device " << device;
  return value;
}

// The capability, clock and multiprocessors from the device attributes; the name, which no
// attribute gives, from the properties.
std::vector<RuntimeDevice> runtime_devices() {
  int count = 0;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  std::vector<RuntimeDevice> devices;
  for (int device = 0; device < count; ++device) {
    cudaDeviceProp prop{};
    EXPECT_EQ(cudaGetDeviceProperties(&prop, device), cudaSuccess) << "device " << device;
    devices.push_back({device, prop.name, attribute(cudaDevAttrComputeCapabilityMajor, device),
                       attribute(cudaDevAttrComputeCapabilityMinor, device),
                       std::int64_t{attribute(cudaDevAttrClockRate, device)} *
                           attribute(cudaDevAttrMultiProcessorCount, device)});
  }
  return devices;
}

// Every device that the runtime lists has a major above 2: only those of the newest major
// compete, each at 32 cores per multiprocessor, so the highest clock x multiprocessors wins
// and the lowest ordinal among equals.
RuntimeDevice ranked_first(const std::vector<RuntimeDevice>& devices) {
  int newest = 0;
  for (const RuntimeDevice& device : devices) newest = std::max(newest, device.major);
  const RuntimeDevice* first = nullptr;
  for (const RuntimeDevice& device : devices) {
    const bool faster =
        !first || device.clock_times_multiprocessors > first->clock_times_multiprocessors;
    if (device.major == newest && faster) first = &device;
  }
  return *first;
}

TEST(DeviceSelection, ChoosesTheDeviceThatTheRuntimesListRanksFirst) {
  OCC_TEST_REQUIRE_GPU();
  const std::vector<RuntimeDevice> devices = runtime_devices();
  for (const RuntimeDevice& device : devices)
    ASSERT_GT(device.major, 2) << "device " << device.ordinal << " \"" << device.name << "\"";
  const RuntimeDevice expected = ranked_first(devices);

  const auto outcome = select_in_child();
  EXPECT_EQ(outcome.exit_status, expected.ordinal);
  EXPECT_EQ(outcome.out,
            choice_lines(expected.ordinal, expected.name, expected.major, expected.minor));
  EXPECT_EQ(outcome.err, "");
}

TEST(SelectionWithoutDevice, GivesOrdinalZeroAndTheNoDeviceLines) {
  if (test_support::device_usable())
    GTEST_SKIP() << "a CUDA device is usable here: this test is for machines without one";
  const auto outcome = select_in_child();
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, choice_lines(0, "", 0, 0));
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
