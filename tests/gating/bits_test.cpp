// The same bits from every build of the steppers: the same cells, records and rates give the
// same vectors, records and step matrices through the kernels (on the host stand-in, or on the
// device in the CUDA build) and from plain C++ compiled for x86-64 without and with FMA
// hardware (-march=x86-64 and -march=x86-64-v3, with -ffp-contract=fast to provoke fusion),
// all equal to golden results made on the host.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/gating/bits_cells.h"
#include "tests/gating/bits_kernels.h"
#include "tests/gating/golden_bits.h"
#include "tests/support/gpu_runtime.h"

#if OCC_BITS_X86_64
extern "C" void gating_bits_x86_64(std::int32_t method, bits_cells::Result* results);
extern "C" void gating_bits_x86_64_v3(std::int32_t method, bits_cells::Result* results);
#endif

namespace {

using Results = std::array<bits_cells::Result, bits_cells::cells>;

constexpr const char* method_names[bits_cells::methods] = {"per_channel", "multinomial",
                                                           "gillespie", "binomial", "step_matrix"};

std::string text_of(const bits_cells::Result& r) {
  char line[200];
  std::snprintf(line, sizeof line, "{%d, {%d, %d, %d, %d, %d}, 0x%08Xu, 0x%08Xu, 0x%016llXu}",
                r.status, r.occupancy[0], r.occupancy[1], r.occupancy[2], r.occupancy[3],
                r.occupancy[4], r.lcg_state, r.weyl_state,
                static_cast<unsigned long long>(r.matrix_hash));
  return line;
}

bool same(const bits_cells::Result& a, const bits_cells::Result& b) {
  return text_of(a) == text_of(b);
}

// Every cell of every method equal to the golden results; `run` fills one method's results.
template <typename Run>
void expect_golden(Run run) {
  for (std::int32_t method = 0; method < bits_cells::methods; ++method) {
    Results results{};
    run(method, results.data());
    for (std::int32_t cell = 0; cell < bits_cells::cells; ++cell)
      EXPECT_TRUE(same(results[cell], golden_bits::results[method][cell]))
          << method_names[method] << ", cell " << cell << ": " << text_of(results[cell])
          << ", golden " << text_of(golden_bits::results[method][cell]);
  }
}

TEST(SameBits, ThroughTheKernels) {
  if (const auto why = test_support::why_no_device()) GTEST_SKIP() << *why;
  expect_golden([](std::int32_t method, bits_cells::Result* results) {
    ASSERT_EQ(bits_kernels::run(static_cast<bits_cells::Method>(method), results), 0);
  });
}

#if OCC_BITS_X86_64
TEST(SameBits, PlainCppForX86_64) { expect_golden(gating_bits_x86_64); }

TEST(SameBits, PlainCppForX86_64WithFusedMultiplyAdd) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
    GTEST_SKIP() << "this processor has no x86-64-v3 (AVX2 and FMA)";
  expect_golden(gating_bits_x86_64_v3);
}
#endif

// Prints the golden header from the kernels' results, for a deliberate re-baselining:
//   gating_bits_test --gtest_also_run_disabled_tests --gtest_filter='*PrintGolden'
TEST(SameBits, DISABLED_PrintGolden) {
  std::printf(
      "inline constexpr bits_cells::Result results[bits_cells::methods][bits_cells::cells] = {\n");
  for (std::int32_t method = 0; method < bits_cells::methods; ++method) {
    Results results{};
    ASSERT_EQ(bits_kernels::run(static_cast<bits_cells::Method>(method), results.data()), 0);
    std::printf("    {  // %s\n", method_names[method]);
    for (const auto& result : results) std::printf("        %s,\n", text_of(result).c_str());
    std::printf("    },\n");
  }
  std::printf("};\n");
}

}  // namespace
