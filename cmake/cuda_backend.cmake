# CUDA backend: nvcc for the current GPU architectures, the toolkit's runtime and driver library.
if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
  set(CMAKE_CUDA_ARCHITECTURES all-major)
endif()
enable_language(CUDA)
# CMake 3.25 predates nvcc's C++20 mode and knows no flag for it; nvcc 12 and later take the
# same flag as the host compiler.
if(NOT CMAKE_CUDA20_STANDARD_COMPILE_OPTION)
  set(CMAKE_CUDA20_STANDARD_COMPILE_OPTION "-std=c++20")
  set(CMAKE_CUDA20_EXTENSION_COMPILE_OPTION "-std=c++20")
endif()
set(CMAKE_CUDA_STANDARD 20)
set(CMAKE_CUDA_STANDARD_REQUIRED ON)
find_package(CUDAToolkit REQUIRED)
# Without a driver installed (as on a build machine), the driver library to link against is
# the toolkit's stub.
if(NOT TARGET CUDA::cuda_driver)
  message(FATAL_ERROR "CUDA backend: no driver library, not even the toolkit's stub, was found")
endif()
