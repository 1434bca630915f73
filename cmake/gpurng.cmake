# libgpurng: the Saru generator and the device random stream service. One source for both
# backends: compiled as C++ against the host stand-in, or by nvcc for the chosen GPU
# architectures against the toolkit's runtime and driver library. The library exports
# init_saru, gen_rand_saru_c1060, gen_rand_saru_c2050 and finalize_saru and nothing else:
# hidden visibility for the compilers, and a version script for whatever a runtime library
# or the toolchain's registration code adds.
set(GPURNG_SOURCE ${PROJECT_SOURCE_DIR}/src/saruprngCUDA.cu)
set(GPURNG_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/gpurng.map)
file(CONFIGURE OUTPUT ${GPURNG_VERSION_SCRIPT}
  CONTENT "{\n  global: init_saru; gen_rand_saru_c1060; gen_rand_saru_c2050; finalize_saru;\n  local: *;\n};\n")

add_library(gpurng SHARED ${GPURNG_SOURCE} ${PROJECT_SOURCE_DIR}/src/saru.h)
target_include_directories(gpurng PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
set_target_properties(gpurng PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  CUDA_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${GPURNG_VERSION_SCRIPT}
)
target_link_options(gpurng PRIVATE "LINKER:--version-script=${GPURNG_VERSION_SCRIPT}")

if(OCC_GPU_BACKEND STREQUAL "host")
  # The language property alone makes CMake compile the .cu file as C++ (with -x c++).
  set_source_files_properties(${GPURNG_SOURCE} PROPERTIES LANGUAGE CXX)
  target_link_libraries(gpurng PRIVATE hostcuda)
else()
  set_target_properties(gpurng PROPERTIES CUDA_RUNTIME_LIBRARY Shared)
  # The library calls nothing in the driver library but is linked against it all the same:
  # --no-as-needed keeps the linker from dropping it.
  target_link_libraries(gpurng PRIVATE CUDA::cudart
    "-Wl,--push-state,--no-as-needed" CUDA::cuda_driver "-Wl,--pop-state")
endif()
