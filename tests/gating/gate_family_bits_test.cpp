// The same bits of the gate families' step matrices from every build: through a kernel (on the
// host stand-in, or on the device in the CUDA build) and from plain C++ compiled for x86-64
// without and with FMA hardware (-march=x86-64 and -march=x86-64-v3, with -ffp-contract=fast
// to provoke fusion), all equal to those of the test's own flags, whose hash is golden.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gating/ieee_math.h"
#include "tests/gating/gate_family_cases.h"
#include "tests/gating/gate_family_kernels.h"
#include "tests/support/gpu_runtime.h"

#if OCC_GATE_FAMILY_X86_64
extern "C" void gate_family_x86_64(double* out);
extern "C" void gate_family_x86_64_v3(double* out);
#endif

namespace {

std::vector<double> own_values() {
  std::vector<double> values(gate_family_cases::values);
  gate_family_cases::fill(values.data());
  return values;
}

void expect_same_bits(const std::vector<double>& other) {
  const std::vector<double> own = own_values();
  for (std::int32_t i = 0; i < gate_family_cases::values; ++i)
    ASSERT_EQ(occtools::gating::ieee_math::bits_of(own[i]),
              occtools::gating::ieee_math::bits_of(other[i]))
        << "value " << i;
}

// FNV-1a over the values' bits: a change of any bit of any entry changes it.
std::uint64_t hash_of(const std::vector<double>& values) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const double value : values) {
    const std::uint64_t bits = occtools::gating::ieee_math::bits_of(value);
    for (std::int32_t byte = 0; byte < 8; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xFFu;
      hash *= 0x100000001B3u;
    }
  }
  return hash;
}

// Made on the host when the closed form was written and checked against quadruple precision
// (gate_family_test.cpp); a deliberate change of the bits changes it here too.
TEST(GateFamilyBits, Golden) { EXPECT_EQ(hash_of(own_values()), 0xB4A5D2854E8CCC2Eu); }

TEST(GateFamilyBits, ThroughAKernel) {
  OCC_TEST_REQUIRE_GPU();
  std::vector<double> values(gate_family_cases::values);
  ASSERT_EQ(gate_family_kernels::fill(values.data()), 0);
  expect_same_bits(values);
}

#if OCC_GATE_FAMILY_X86_64
TEST(GateFamilyBits, PlainCppForX86_64) {
  std::vector<double> values(gate_family_cases::values);
  gate_family_x86_64(values.data());
  expect_same_bits(values);
}

TEST(GateFamilyBits, PlainCppForX86_64WithFusedMultiplyAdd) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
    GTEST_SKIP() << "this processor has no x86-64-v3 (AVX2 and FMA)";
  std::vector<double> values(gate_family_cases::values);
  gate_family_x86_64_v3(values.data());
  expect_same_bits(values);
}
#endif

}  // namespace
