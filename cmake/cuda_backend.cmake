# CUDA backend: nvcc for the chosen GPU architectures, and the toolkit's runtime library.
#
# The architectures are every major one that the toolkit supports (all-major: a cubin for
# each, and PTX of the newest, which a driver compiles for later GPUs) unless
# CMAKE_CUDA_ARCHITECTURES names others, for example `-DCMAKE_CUDA_ARCHITECTURES=native` or
# `"80;90"`.
#
# Nothing is linked against the driver library (libcuda.so.1): the libraries call only the
# runtime, which loads the driver when a program first needs the device. Without a driver the
# programs and libraries still start, and the runtime's calls fail with its own error codes.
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
