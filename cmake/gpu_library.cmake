# A shared GPU library built from one CUDA source for either backend: compiled as C++ against
# the host stand-in, or by nvcc against the toolkit's runtime alone (never the driver library).
# It exports the named functions and nothing else: hidden visibility for the compilers, and a
# version script for whatever a runtime library or the toolchain's registration code adds.
#
#   occ_add_gpu_library(<target> SOURCE <file.cu> [HEADERS <files>...] EXPORTS <names>...)
function(occ_add_gpu_library target)
  cmake_parse_arguments(PARSE_ARGV 1 GPU "" "SOURCE" "HEADERS;EXPORTS")
  set(version_script ${PROJECT_BINARY_DIR}/${target}.map)
  list(JOIN GPU_EXPORTS "; " exported)
  file(CONFIGURE OUTPUT ${version_script}
    CONTENT "{\n  global: ${exported};\n  local: *;\n};\n")

  add_library(${target} SHARED ${GPU_SOURCE} ${GPU_HEADERS})
  add_library(occtools::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    CUDA_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script}
  )
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
  occ_set_shared_library_version(${target})
  occ_install_libraries(${target})

  if(OCC_GPU_BACKEND STREQUAL "host")
    # The language property alone makes CMake compile the .cu file as C++ (with -x c++).
    set_source_files_properties(${GPU_SOURCE} PROPERTIES LANGUAGE CXX)
  else()
    # The shared runtime, which the caller's own program uses too: one runtime in the
    # process, whose device memory, default stream and last error the caller shares.
    set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY Shared)
  endif()
  target_link_libraries(${target} PRIVATE occ_gpu)
endfunction()
