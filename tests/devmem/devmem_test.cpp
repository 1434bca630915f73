// libdevmem, the C interface to device memory, on the host backend, where the stand-in tells
// more than a device does: the errors of copies beyond an allocation, a machine without a
// device, memory the host cannot back, and records saved by one process and restored by
// another. The calls that a device runs too are in devmem_calls_test.cpp.
#include "devmem/devmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gpurng/gpurng.h"
#include "gpurng/saru.h"
#include "hostcuda/hostcuda.h"
#include "tests/support/child_process.h"

namespace {

constexpr std::int32_t invalid_value = hostcuda::cudaErrorInvalidValue;
constexpr std::int32_t no_device = hostcuda::cudaErrorNoDevice;

class Devmem : public testing::Test {
 protected:
  void SetUp() override { devmem_last_error(); }
  void TearDown() override { devmem_last_error(); }
};

// Beyond what a device reports: copies and clears past the end of an allocation, a second
// release, and the error texts.
TEST_F(Devmem, FailuresAreReturnedAndLeftAsTheLastError) {
  void* device = devmem_alloc(64);
  ASSERT_NE(device, nullptr);
  char host[128] = {};
  struct Case {
    const char* call;
    std::int32_t status;
  };
  const Case cases[] = {
      {"copy to the host beyond the allocation", devmem_copy_to_host(host, device, 65)},
      {"copy to the device beyond the allocation", devmem_copy_to_device(device, host, 65)},
      {"clear beyond the allocation", devmem_clear(device, 128)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, invalid_value) << c.call;
  }
  EXPECT_EQ(devmem_last_error(), invalid_value);
  EXPECT_EQ(devmem_last_error(), 0) << "reading the last error clears it";
  EXPECT_EQ(devmem_free(device), 0);
  EXPECT_EQ(devmem_free(device), invalid_value);
  EXPECT_STREQ(devmem_error_text(0), "no error");
  EXPECT_STREQ(devmem_error_text(no_device), "no CUDA-capable device is detected");
  EXPECT_NE(devmem_error_text(12345), nullptr);
}

// The bytes that /proc/meminfo reports available now.
std::int64_t available_now() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key, unit;
  std::int64_t kib = 0;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024;
  return 0;
}

TEST_F(Devmem, MemoryThatTheHostCannotBackIsRefused) {
  // Host memory in use makes room below the physical memory: a request larger than what is
  // left, but smaller than what the host has, must fail at once.
  constexpr std::int64_t hog_bytes = std::int64_t{1} << 30;
  const std::unique_ptr<char[]> hog(new char[hog_bytes]);
  std::memset(hog.get(), 1, hog_bytes);
  const std::int64_t too_large = available_now() + hog_bytes / 4 * 3;
  EXPECT_EQ(devmem_alloc(too_large), nullptr) << too_large << " bytes";
  EXPECT_EQ(devmem_last_error(), hostcuda::cudaErrorMemoryAllocation);
  void* modest = devmem_alloc(std::int64_t{64} << 20);
  EXPECT_NE(modest, nullptr);
  devmem_free(modest);
}

test_support::ChildResult probe(const std::vector<std::string>& args,
                                test_support::Environment environment = {}) {
  return test_support::run_program({.program = DEVMEM_PROBE,
                                    .program_name = "devmem_probe",
                                    .args = args,
                                    .environment = std::move(environment)});
}

TEST(DevmemWithoutDevice, AllocationsAndLaunchesFailWithTheNoDeviceError) {
  const test_support::ChildResult result = probe({"no-device"}, {{"HOSTCUDA_DEVICES", ""}});
  const std::string error = std::to_string(no_device);
  EXPECT_EQ(result.out, "init_saru: null, last error " + error +
                            "\n"
                            "devmem_alloc: null, last error " +
                            error +
                            "\n"
                            "gen_rand_saru_c2050: last error " +
                            error +
                            "\n"
                            "finalize_saru: status 0\n"
                            "devmem_device_count: status " +
                            error +
                            ", count 0\n"
                            "devmem_set_device: status " +
                            error +
                            "\n"
                            "devmem_synchronize: status " +
                            error + "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

// The draws of an uninterrupted run: `before` draws with gen_rand_saru_c2050, then `after`
// with gen_rand_saru_c1060, whose array is returned as one hexadecimal line per draw.
std::string uninterrupted_draws(std::int32_t count, std::int32_t before, std::int32_t after) {
  Saru* states = init_saru(count, 2026);
  auto* out = static_cast<double*>(devmem_alloc(std::int64_t{count} * (before + after) * 8));
  gen_rand_saru_c2050(states, out, count, before);
  gen_rand_saru_c1060(states, out, count, after);
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(count) * after);
  devmem_copy_to_host(bits.data(), out, static_cast<std::int64_t>(bits.size() * 8));
  devmem_free(out);
  finalize_saru(states);
  std::ostringstream lines;
  for (const std::uint64_t word : bits) {
    char line[20];
    std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(word));
    lines << line;
  }
  return lines.str();
}

TEST(DevmemRestart, RecordsSavedByOneProcessContinueInAnother) {
  const test_support::ScratchDirectory scratch;
  const std::string records = (scratch / "records.bin").string();
  for (const auto& [count, before, after] : {std::tuple{1, 1, 1}, {193, 5, 3}, {1000, 2, 7}}) {
    SCOPED_TRACE(testing::Message() << count << " generators, " << before << " then " << after);
    const std::string n = std::to_string(count);
    const test_support::ChildResult saved = probe({"save", records, n, std::to_string(before)});
    ASSERT_EQ(saved.exit_status, 0) << saved.err;
    EXPECT_EQ(std::filesystem::file_size(records), std::uintmax_t(count) * 8);
    const test_support::ChildResult resumed = probe({"resume", records, n, std::to_string(after)});
    ASSERT_EQ(resumed.exit_status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, uninterrupted_draws(count, before, after));
  }
}

}  // namespace
