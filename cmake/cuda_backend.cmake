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
# The GPU libraries record the driver's name, libcuda.so.1, which the stub (libcuda.so) does not
# carry; a program linked against them looks for that name and warns when it finds none. The
# stub under that name in the build tree, found through -rpath-link (used at link time only),
# answers it.
get_target_property(CUDA_DRIVER_LIBRARY CUDA::cuda_driver IMPORTED_LOCATION)
if(CUDA_DRIVER_LIBRARY MATCHES "/stubs/")
  set(CUDA_DRIVER_STUB_DIR ${PROJECT_BINARY_DIR}/cuda-driver-stub)
  file(MAKE_DIRECTORY ${CUDA_DRIVER_STUB_DIR})
  file(CREATE_LINK ${CUDA_DRIVER_LIBRARY} ${CUDA_DRIVER_STUB_DIR}/libcuda.so.1 SYMBOLIC)
  add_link_options("LINKER:-rpath-link,${CUDA_DRIVER_STUB_DIR}")
endif()
