// libgpurng of the CUDA build where the runtime has no device to run kernels on, as on a
// machine without a driver: init_saru returns a null pointer, the draw calls and
// finalize_saru return without touching memory, and no call crashes or writes to standard
// error. (That init_saru launches nothing after its allocation fails shows only on the host
// stand-in, whose last error tells a refused launch from a failed allocation; here both
// would give the runtime's one answer.) Each call is the first runtime call of a child
// process of its own, as in a program; a hang is the test's time-out. Where a device is
// usable these tests are skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/gpu_runtime.h"

namespace {

struct Case {
  const char* what;
  std::vector<std::string> args;  // of the probe
  const char* out;
};

// Names the case in test listings, instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class GpurngWithoutDevice : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (test_support::device_usable())
      GTEST_SKIP() << "a CUDA device is usable here: these tests are for machines without one";
  }
};

TEST_P(GpurngWithoutDevice, ReturnsAtOnceAndWritesNothing) {
  const Case& c = GetParam();
  const auto outcome = test_support::run_program(
      {.program = GPURNG_NO_DEVICE_PROBE, .program_name = "no_device_probe", .args = c.args});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, "");
}

const Case cases[] = {
    {"InitSaruReturnsNull", {"init", "1000"}, "init_saru(1000, 7): null pointer\n"},
    {"InitSaruOfNoGeneratorReturnsNull", {"init", "0"}, "init_saru(0, 7): null pointer\n"},
    {"InitSaruFromReturnsNull",
     {"init_from", "1000", "24"},
     "init_saru_from(1000, 24, 7): null pointer\n"},
    {"DrawOfC1060TouchesNoMemory",
     {"c1060"},
     "gen_rand_saru_c1060 on null pointers: returned\n"
     "gen_rand_saru_c1060 on marked memory: memory untouched\n"},
    {"DrawOfC2050TouchesNoMemory",
     {"c2050"},
     "gen_rand_saru_c2050 on null pointers: returned\n"
     "gen_rand_saru_c2050 on marked memory: memory untouched\n"},
    {"FinalizeTouchesNoMemory",
     {"finalize"},
     "finalize_saru on a null pointer: returned 0\n"
     "finalize_saru on marked memory: memory untouched\n"},
};

INSTANTIATE_TEST_SUITE_P(Calls, GpurngWithoutDevice, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
