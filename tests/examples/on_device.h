// The fixture of the tests that run the example's kernels: on the host backend they run on the
// stand-in; in the CUDA build they run on the device, and are skipped where the runtime has
// none.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/gpu_runtime.h"

namespace gating_test {

class OnDevice : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto reason = test_support::why_no_device()) GTEST_SKIP() << *reason;
  }
};

}  // namespace gating_test
