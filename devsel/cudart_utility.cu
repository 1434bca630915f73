// Fastest-device selection: the device with the highest peak-throughput score, preferring
// the newest architecture present.
#include <cstdint>
#include <cstdio>

#include "devsel/devsel.h"
#include "gpu/detail/library.h"

namespace {

// The capability the runtime reports for an emulated device.
constexpr int emulated_capability = 9999;

int cores_per_multiprocessor(int major, int minor) {
  if (major == emulated_capability && minor == emulated_capability) return 1;
  if (major <= 0) return 1;  // major 0, and majors below 0, which name no known architecture
  if (major == 1) return 8;
  return 32;
}

// Majors 1 up to 9998 name real architectures; 0, negatives and the emulated range do not.
bool is_architecture(int major) { return major > 0 && major < emulated_capability; }

// What one query tells of a device. The record starts cleared, so that a failed query leaves
// an empty name and capability 0.0 instead of undefined bytes.
struct DeviceInfo {
  cudaDeviceProp prop;
  int clock_khz;
};

DeviceInfo query_device(int device) {
  DeviceInfo info{};
  cudaGetDeviceProperties(&info.prop, device);
  cudaDeviceGetAttribute(&info.clock_khz, cudaDevAttrClockRate, device);
  return info;
}

// The product a * b, held at the 64-bit limits instead of overflowing.
int64_t saturating_product(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

// clock (kHz) x multiprocessors x cores per multiprocessor, in 64-bit arithmetic: the
// product overflows 32 bits on every current GPU.
int64_t peak_score(const DeviceInfo& info) {
  const int64_t clock_times_multiprocessors =
      int64_t{info.clock_khz} * int64_t{info.prop.multiProcessorCount};
  return saturating_product(clock_times_multiprocessors,
                            cores_per_multiprocessor(info.prop.major, info.prop.minor));
}

int device_count() {
  int count = 0;
  cudaGetDeviceCount(&count);
  return count;
}

int best_architecture(int count) {
  int best_major = 0;
  for (int device = 0; device < count; ++device) {
    const int major = query_device(device).prop.major;
    if (is_architecture(major) && major > best_major) best_major = major;
  }
  return best_major;
}

// Above major 2 only devices of the newest architecture compete; otherwise every device does.
bool may_compete(int major, int best_major) { return best_major <= 2 || major == best_major; }

int fastest_device(int count, int best_major) {
  int64_t best_score = 0;
  int chosen = 0;
  for (int device = 0; device < count; ++device) {
    const DeviceInfo info = query_device(device);
    const int64_t score = peak_score(info);
    if (score > best_score && may_compete(info.prop.major, best_major)) {
      best_score = score;
      chosen = device;
    }
  }
  return chosen;
}

void print_choice(int device) {
  const DeviceInfo info = query_device(device);
  std::printf("\nDevice %d: \"%s\"\n", device, info.prop.name);
  std::printf("Compute Capability    : %d.%d\n", info.prop.major, info.prop.minor);
}

}  // namespace

OCC_EXPORT int32_t cutGetMaxGflopsDeviceId(void) {
  const int count = device_count();
  const int chosen = fastest_device(count, best_architecture(count));
  print_choice(chosen);
  return chosen;
}
