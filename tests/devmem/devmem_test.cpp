// libdevmem, the C interface to device memory, on the host backend: what C and Fortran
// callers of libgpurng allocate, copy and free, the errors they read, a machine without a
// device, memory the host cannot back, and records saved by one process and restored by
// another.
#include "devmem/devmem.h"

#include <gtest/gtest.h>

#include <bit>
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

TEST_F(Devmem, MemoryIsAllocatedClearedCopiedBothWaysAndFreed) {
  constexpr std::int64_t count = 1000;
  constexpr std::int64_t bytes = count * sizeof(std::int64_t);
  void* device = devmem_alloc(bytes);
  ASSERT_NE(device, nullptr);
  std::vector<std::int64_t> host(count, -1);
  EXPECT_EQ(devmem_clear(device, bytes), 0);
  EXPECT_EQ(devmem_copy_to_host(host.data(), device, bytes), 0);
  EXPECT_EQ(host, std::vector<std::int64_t>(count, 0));
  std::vector<std::int64_t> pattern(count);
  for (std::int64_t i = 0; i < count; ++i) pattern[i] = i * i - 7;
  EXPECT_EQ(devmem_copy_to_device(device, pattern.data(), bytes), 0);
  EXPECT_EQ(devmem_synchronize(), 0);
  EXPECT_EQ(devmem_copy_to_host(host.data(), device, bytes), 0);
  EXPECT_EQ(host, pattern);
  EXPECT_EQ(devmem_free(device), 0);
  EXPECT_EQ(devmem_free(nullptr), 0);
  EXPECT_EQ(devmem_last_error(), 0);
}

TEST_F(Devmem, FailuresAreReturnedAndLeftAsTheLastError) {
  for (const std::int64_t bytes : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
    EXPECT_EQ(devmem_alloc(bytes), nullptr) << bytes;
    EXPECT_EQ(devmem_last_error(), invalid_value) << bytes;
  }
  void* device = devmem_alloc(64);
  ASSERT_NE(device, nullptr);
  char host[128] = {};
  struct Case {
    const char* call;
    std::int32_t status;
  };
  const Case cases[] = {
      {"clear of a negative size", devmem_clear(device, -1)},
      {"copy to the host of a negative size", devmem_copy_to_host(host, device, -8)},
      {"copy to the device of a negative size", devmem_copy_to_device(device, host, -8)},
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

TEST_F(Devmem, DrawsLandInItsMemory) {
  constexpr std::int32_t count = 8;
  constexpr std::int32_t draws = 3;
  Saru* states = init_saru(count, 0);
  auto* out = static_cast<double*>(devmem_alloc(count * draws * sizeof(double)));
  ASSERT_NE(states, nullptr);
  ASSERT_NE(out, nullptr);
  gen_rand_saru_c2050(states, out, count, draws);
  std::vector<double> host(count * draws);
  ASSERT_EQ(devmem_copy_to_host(host.data(), out, count * draws * sizeof(double)), 0);
  Saru generator_0(0, 0);
  for (std::int32_t k = 0; k < draws; ++k)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(host[k * count]),
              std::bit_cast<std::uint64_t>(generator_0.draw_double()))
        << "draw " << k;
  EXPECT_EQ(devmem_free(out), 0);
  EXPECT_EQ(finalize_saru(states), 0);
}

TEST_F(Devmem, DevicesAreCountedAndChosen) {
  std::int32_t count = 0;
  EXPECT_EQ(devmem_device_count(&count), 0);
  EXPECT_EQ(count, 1) << "the default table holds the host CPU alone";
  EXPECT_EQ(devmem_set_device(0), 0);
  for (const std::int32_t device : {1, -1})
    EXPECT_EQ(devmem_set_device(device), hostcuda::cudaErrorInvalidDevice) << device;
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
