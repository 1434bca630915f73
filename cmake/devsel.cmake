# libdevsel: fastest-device selection. One source for both backends: compiled as C++ against
# the host stand-in, or by nvcc against the toolkit's runtime and driver library. The library
# exports cutGetMaxGflopsDeviceId and nothing else: hidden visibility for the compilers, and
# a version script for whatever a runtime library or the toolchain's registration code adds.
set(DEVSEL_SOURCE ${PROJECT_SOURCE_DIR}/cudart_utility.cu)
set(DEVSEL_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/devsel.map)
file(CONFIGURE OUTPUT ${DEVSEL_VERSION_SCRIPT}
  CONTENT "{\n  global: cutGetMaxGflopsDeviceId;\n  local: *;\n};\n")

add_library(devsel SHARED ${DEVSEL_SOURCE})
target_include_directories(devsel PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
set_target_properties(devsel PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  CUDA_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${DEVSEL_VERSION_SCRIPT}
)
target_link_options(devsel PRIVATE "LINKER:--version-script=${DEVSEL_VERSION_SCRIPT}")

if(OCC_GPU_BACKEND STREQUAL "host")
  # The language property alone makes CMake compile the .cu file as C++ (with -x c++).
  set_source_files_properties(${DEVSEL_SOURCE} PROPERTIES LANGUAGE CXX)
  target_link_libraries(devsel PRIVATE hostcuda)
else()
  set_target_properties(devsel PROPERTIES CUDA_RUNTIME_LIBRARY Shared)
  # The library calls nothing in the driver library but is linked against it all the same:
  # --no-as-needed keeps the linker from dropping it.
  target_link_libraries(devsel PRIVATE CUDA::cudart
    "-Wl,--push-state,--no-as-needed" CUDA::cuda_driver "-Wl,--pop-state")
endif()
