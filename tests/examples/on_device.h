// The fixture of the tests that run the example's kernels: on the host backend they run on the
// stand-in; in the CUDA build they run on the device, are skipped where no GPU can run them
// and fail on any other runtime error.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/gpu_runtime.h"

namespace gating_test {

class OnDevice : public testing::Test {
 protected:
  void SetUp() override {
    OCC_TEST_REQUIRE_GPU();
  }
};

}  // namespace gating_test
