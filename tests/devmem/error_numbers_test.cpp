// The error numbers of libdevmem and of the host stand-in are the CUDA runtime's: each named
// constant of devmem.h, its parameter in the Fortran module and the runtime enumerator that
// the library was built against (the stand-in's, or in the CUDA build the toolkit's) all hold
// the number that the runtime's current calls return for that failure.
#include "devmem/devmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#if OCC_TEST_CUDA_RUNTIME
#include <cuda_runtime_api.h>
#define RUNTIME_ERROR(name) ::name
#else
#include "hostcuda/hostcuda.h"
#define RUNTIME_ERROR(name) hostcuda::name
#endif

namespace {

// The runtime's numbers, as driver_types.h of CUDA 13 gives them.
static_assert(RUNTIME_ERROR(cudaSuccess) == 0);
static_assert(RUNTIME_ERROR(cudaErrorInvalidValue) == 1);
static_assert(RUNTIME_ERROR(cudaErrorMemoryAllocation) == 2);
static_assert(RUNTIME_ERROR(cudaErrorInvalidConfiguration) == 9);
static_assert(RUNTIME_ERROR(cudaErrorInvalidMemcpyDirection) == 21);
static_assert(RUNTIME_ERROR(cudaErrorNoDevice) == 100);
static_assert(RUNTIME_ERROR(cudaErrorInvalidDevice) == 101);
static_assert(RUNTIME_ERROR(cudaErrorIllegalAddress) == 700);
static_assert(RUNTIME_ERROR(cudaErrorNotPermitted) == 800);
#if OCC_TEST_CUDA_RUNTIME
static_assert(RUNTIME_ERROR(cudaErrorInsufficientDriver) == 35);
#endif

struct Number {
  const char* fortran_name;
  std::int32_t devmem;
  std::int32_t runtime;
};

const Number numbers[] = {
    {"devmem_success", DEVMEM_SUCCESS, 0},
    {"devmem_error_invalid_value", DEVMEM_ERROR_INVALID_VALUE, 1},
    {"devmem_error_out_of_memory", DEVMEM_ERROR_OUT_OF_MEMORY, 2},
    {"devmem_error_invalid_configuration", DEVMEM_ERROR_INVALID_CONFIGURATION, 9},
    {"devmem_error_no_driver", DEVMEM_ERROR_NO_DRIVER, 35},
    {"devmem_error_no_device", DEVMEM_ERROR_NO_DEVICE, 100},
    {"devmem_error_invalid_device", DEVMEM_ERROR_INVALID_DEVICE, 101},
    {"devmem_error_illegal_address", DEVMEM_ERROR_ILLEGAL_ADDRESS, 700},
};

TEST(DevmemErrorNumbers, AreTheRuntimesNumbers) {
  for (const Number& number : numbers)
    EXPECT_EQ(number.devmem, number.runtime) << number.fortran_name;
}

// The value of `integer(c_int32_t), parameter :: <name> = <value>` in the Fortran module.
std::string fortran_parameter(const std::string& module, const std::string& name) {
  const std::regex parameter("parameter\\s*::\\s*" + name + "\\s*=\\s*(-?[0-9]+)",
                             std::regex::icase);
  std::smatch match;
  return std::regex_search(module, match, parameter) ? match[1].str() : "(none)";
}

TEST(DevmemErrorNumbers, FortranModuleNamesTheSameNumbers) {
  std::ifstream file(OCC_FORTRAN_MODULE);
  ASSERT_TRUE(file) << OCC_FORTRAN_MODULE;
  std::stringstream module;
  module << file.rdbuf();
  for (const Number& number : numbers)
    EXPECT_EQ(fortran_parameter(module.str(), number.fortran_name), std::to_string(number.runtime))
        << number.fortran_name;
}

TEST(DevmemErrorNumbers, EveryNumberHasAText) {
  for (const Number& number : numbers) {
    const char* text = devmem_error_text(number.devmem);
    ASSERT_NE(text, nullptr) << number.fortran_name;
    EXPECT_STRNE(text, "") << number.fortran_name;
  }
}

}  // namespace
