// The steppers' throughput on the device beside the throughput model
// (docs/explanation/throughput-model.md): each stepper's kernel
// (bench/gating/throughput_kernels.cu) at m = 10, 100 and 1000 channels of the potassium scheme at
// the clamp, timed with CUDA events over many cells, and the measured cell-steps/s printed beside
// the model's for this device (its SM count and clock, the FP64 rate of its architecture, its
// memory bandwidth and the counts per cell-step in bench/gating/throughput_modelled.h). A
// benchmark: it asserts no time, only that the kernels ran and refused no step. It runs on a GPU
// only; on the host backend, and without a device, it is skipped.
#include "tests/support/gpu_runtime.h"

#include <gtest/gtest.h>

#if OCC_TEST_CUDA_RUNTIME

#include "bench/gating/throughput_kernels.h"
#include "bench/gating/throughput_modelled.h"

#include <gating/multinomial.h>
#include <gating/step_matrix.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

namespace {

constexpr std::int32_t cells = 1 << 18;
constexpr std::int32_t block = 128;
constexpr std::int32_t warm_up_launches = 20;  // 2 ms of the clamp: near its steady state
constexpr std::int32_t timed_launches = 20;
constexpr double issue_per_sm_clock = 128.0;  // four warp schedulers of 32 lanes

// FP64 results per SM per clock by compute capability, from NVIDIA's architecture whitepapers
// (the table of the documentation); 0 where the table has none.
double fp64_per_sm_clock(int major, int minor) {
  struct Rate {
    int major, minor;
    double fp64;
  };
  constexpr Rate rates[] = {{7, 0, 32}, {7, 5, 2},  {8, 0, 32},  {8, 6, 2}, {8, 7, 2},
                            {8, 9, 2},  {9, 0, 64}, {10, 0, 64}, {12, 0, 2}};
  for (const Rate& rate : rates)
    if (rate.major == major && rate.minor == minor) return rate.fp64;
  return 0.0;
}

struct Device {
  cudaDeviceProp properties;
  double clock_hz;
  double bandwidth;  // bytes per second
};

Device current_device() {
  Device device{};
  int id = 0;
  EXPECT_EQ(cudaGetDevice(&id), cudaSuccess);
  EXPECT_EQ(cudaGetDeviceProperties(&device.properties, id), cudaSuccess);
  int clock_khz = 0, memory_khz = 0, bus_bits = 0;
  EXPECT_EQ(cudaDeviceGetAttribute(&clock_khz, cudaDevAttrClockRate, id), cudaSuccess);
  EXPECT_EQ(cudaDeviceGetAttribute(&memory_khz, cudaDevAttrMemoryClockRate, id), cudaSuccess);
  EXPECT_EQ(cudaDeviceGetAttribute(&bus_bits, cudaDevAttrGlobalMemoryBusWidth, id), cudaSuccess);
  device.clock_hz = clock_khz * 1e3;
  device.bandwidth = 2.0 * memory_khz * 1e3 * bus_bits / 8.0;  // double data rate
  return device;
}

// The model's cell-steps/s on `device`: the least of its FP64, issue and memory bounds; 0
// where the architecture's FP64 rate is not in the table.
double modelled_rate(const Device& device, throughput::Method method, std::int32_t channels) {
  const int major = device.properties.major;
  const std::int32_t counted = major >= 9 ? 90 : 80;  // the SASS closest to what it runs
  const double fp64_rate = fp64_per_sm_clock(major, device.properties.minor);
  if (fp64_rate == 0.0) return 0.0;
  const double sm_clocks = device.properties.multiProcessorCount * device.clock_hz;
  for (const throughput::ModelledCounts& c : throughput::modelled_counts) {
    if (c.architecture != counted || c.method != method || c.channels != channels) continue;
    const double fp64 =
        c.fp64 > 0 ? sm_clocks * fp64_rate / c.fp64 : std::numeric_limits<double>::infinity();
    const double issue = sm_clocks * issue_per_sm_clock / (c.fp64 + c.other);
    return std::min({fp64, issue, device.bandwidth / c.cell_bytes});
  }
  return 0.0;
}

template <typename T>
T* device_array(const std::vector<T>& host) {
  return test_support::device_copy(std::span<const T>(host));
}

// The cells in device memory, every cell with all its channels in state 0, and the launch's
// refusal word; freed with it.
struct DeviceCells {
  throughput::Cells grid;
  std::int32_t* refusal;

  DeviceCells(std::int32_t channels, const occtools::gating::multinomial::Table& table,
              const occtools::gating::Rates<throughput::states>& rates) {
    std::vector<std::int32_t> occupancy(static_cast<std::size_t>(cells) * throughput::states, 0);
    std::vector<Saru> records;
    for (std::int32_t cell = 0; cell < cells; ++cell) {
      occupancy[static_cast<std::size_t>(cell) * throughput::states] = channels;
      records.emplace_back(static_cast<std::uint32_t>(cell), 0x7C3Bu);
    }
    grid = {device_array(occupancy),
            device_array(records),
            device_array(std::vector{table}),
            device_array(std::vector{rates}),
            cells,
            channels};
    refusal = device_array(std::vector<std::int32_t>{0});
  }
  DeviceCells(const DeviceCells&) = delete;
  DeviceCells& operator=(const DeviceCells&) = delete;
  ~DeviceCells() {
    cudaFree(grid.occupancy);
    cudaFree(grid.records);
    cudaFree(const_cast<occtools::gating::multinomial::Table*>(grid.table));
    cudaFree(const_cast<occtools::gating::Rates<throughput::states>*>(grid.rates));
    cudaFree(refusal);
  }
};

// Measured cell-steps/s of `method` at `channels`: the timed launches after the warm-up.
double measured_rate(throughput::Method method, std::int32_t channels,
                     const occtools::gating::multinomial::Table& table,
                     const occtools::gating::Rates<throughput::states>& rates) {
  const DeviceCells cells_on_device(channels, table, rates);
  const auto launch = [&] {
    EXPECT_EQ(throughput::launch_step(method, cells_on_device.grid, block, cells_on_device.refusal),
              cudaSuccess);
  };
  cudaEvent_t start = nullptr, stop = nullptr;
  EXPECT_EQ(cudaEventCreate(&start), cudaSuccess);
  EXPECT_EQ(cudaEventCreate(&stop), cudaSuccess);
  for (std::int32_t l = 0; l < warm_up_launches; ++l) launch();
  EXPECT_EQ(cudaEventRecord(start), cudaSuccess);
  for (std::int32_t l = 0; l < timed_launches; ++l) launch();
  EXPECT_EQ(cudaEventRecord(stop), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  float milliseconds = 0.0F;
  EXPECT_EQ(cudaEventElapsedTime(&milliseconds, start, stop), cudaSuccess);
  cudaEventDestroy(start);
  cudaEventDestroy(stop);
  EXPECT_EQ(test_support::host_copy(cells_on_device.refusal, 1)[0], 0)
      << throughput::method_names[static_cast<int>(method)]
      << " refused a step at m = " << channels;
  return milliseconds > 0.0F ? static_cast<double>(cells) * timed_launches / (milliseconds * 1e-3)
                             : 0.0;
}

TEST(ThroughputBench, MeasuredBesideModelled) {
  OCC_TEST_REQUIRE_GPU();
  const Device device = current_device();
  const occtools::gating::rates::Rates scheme = throughput::clamp_rates();
  occtools::gating::multinomial::Table table;
  occtools::gating::multinomial::make_table(
      occtools::gating::step_matrix::of(scheme, throughput::dt), table);
  const auto rates = occtools::gating::rates::sized<throughput::states>(scheme);
  std::printf("%s (compute capability %d.%d, %d SMs, %.0f MHz, %.0f GB/s), %d cells:\n",
              device.properties.name, device.properties.major, device.properties.minor,
              device.properties.multiProcessorCount, device.clock_hz * 1e-6,
              device.bandwidth * 1e-9, cells);
  std::printf("%-12s %6s %14s %14s\n", "method", "m", "measured/s", "modelled/s");
  for (const throughput::Method method : throughput::methods) {
    for (const std::int32_t channels : throughput::channel_counts) {
      const double measured = measured_rate(method, channels, table, rates);
      const double modelled = modelled_rate(device, method, channels);
      std::printf("%-12s %6d %14.4g %14.4g\n", throughput::method_names[static_cast<int>(method)],
                  channels, measured, modelled);
    }
  }
  std::printf("(modelled: the least of the FP64, issue and memory bounds; 0 = no rates known)\n");
}

}  // namespace

#else

TEST(ThroughputBench, MeasuredBesideModelled) {
  GTEST_SKIP() << "the host backend has no GPU to time the steppers' kernels on";
}

#endif
