// gpu::launch passes the kernel the values of its own parameter types: an int given for a
// std::int64_t or a double, a pointer to a derived class given for a pointer to its base, and a
// struct by value arrive as the kernel's types on both backends. On the cuda backend the launch
// is recorded by this test's own cudaLaunchKernel (launch_record.h), which keeps the bytes at
// each argument's address as the runtime would copy them, so no device is needed.
#include <gpu/gpu.h>

#include <gtest/gtest.h>

#include <cstdint>

#if !OCC_HOST_BACKEND
#include "tests/gpu/launch_record.h"
#endif

namespace {

struct Padding {
  std::int64_t unused = 0;
};
struct Base {
  std::int32_t tag = 0;
};
// Base sits after Padding, so that a pointer to Derived and the pointer to its Base differ.
struct Derived : Padding, Base {};

struct Pair {
  std::int32_t first;
  double second;
};

// What the kernel sees, as its parameters give it.
struct Seen {
  std::int64_t n;
  double a;
  const Base* base;
  Pair pair;
};

OCC_KERNEL void see_arguments(Seen* seen, std::int64_t n, double a, const Base* base, Pair pair) {
  *seen = {n, a, base, pair};
}

OCC_KERNEL void without_parameters() {}

#if OCC_HOST_BACKEND
// The kernel ran on the stand-in: what it stored.
Seen seen_by_kernel(Seen* device_seen) {
  Seen seen{};
  cudaMemcpy(&seen, device_seen, sizeof(Seen), cudaMemcpyDeviceToHost);
  return seen;
}
#else
// The launch was recorded: the bytes at each argument's address, read as the kernel's
// parameters, which is what a device copies.
Seen seen_by_kernel(Seen* device_seen) {
  const launch_record::Launch& launch = launch_record::last();
  EXPECT_EQ(launch.kernel, reinterpret_cast<const void*>(see_arguments));
  EXPECT_EQ(launch.argument<Seen*>(0), device_seen);
  return {launch.argument<std::int64_t>(1), launch.argument<double>(2),
          launch.argument<const Base*>(3), launch.argument<Pair>(4)};
}
#endif

TEST(Launch, ConvertsEachArgumentToItsParameterType) {
  Seen* device_seen = nullptr;
#if OCC_HOST_BACKEND
  ASSERT_EQ(cudaMalloc(&device_seen, sizeof(Seen)), cudaSuccess);
#else
  device_seen = reinterpret_cast<Seen*>(std::uintptr_t{0x1000});  // recorded, never touched
  launch_record::expect_parameter_sizes(
      {sizeof(Seen*), sizeof(std::int64_t), sizeof(double), sizeof(const Base*), sizeof(Pair)});
#endif
  Derived derived;
  const int n = -3;  // the kernel's std::int64_t: sign-extended, no stray upper bytes
  const int a = 2;   // the kernel's double: 2.0, not the int's bits
  const Pair pair{7, 0.25};
  ASSERT_EQ(gpu::launch<see_arguments>(dim3(1), dim3(1), device_seen, n, a, &derived, pair),
            cudaSuccess);
  const Seen seen = seen_by_kernel(device_seen);
  EXPECT_EQ(seen.n, std::int64_t{-3});
  EXPECT_EQ(seen.a, 2.0);
  EXPECT_EQ(seen.base, static_cast<const Base*>(&derived));
  EXPECT_NE(static_cast<const void*>(seen.base), static_cast<const void*>(&derived));
  EXPECT_EQ(seen.pair.first, 7);
  EXPECT_EQ(seen.pair.second, 0.25);
#if OCC_HOST_BACKEND
  cudaFree(device_seen);
#endif
}

TEST(Launch, LaunchesAKernelWithoutParameters) {
#if !OCC_HOST_BACKEND
  launch_record::expect_parameter_sizes({});
#endif
  EXPECT_EQ(gpu::launch<without_parameters>(dim3(2), dim3(3)), cudaSuccess);
#if !OCC_HOST_BACKEND
  EXPECT_EQ(launch_record::last().kernel, reinterpret_cast<const void*>(without_parameters));
  EXPECT_EQ(launch_record::last().grid.x, 2u);
  EXPECT_EQ(launch_record::last().block.x, 3u);
#endif
}

}  // namespace
