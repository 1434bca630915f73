# A shared GPU library built from one CUDA source for either backend: compiled as C++ against
# the host stand-in, or by nvcc against the toolkit's runtime alone (never the driver library).
# It is built as the project's other libraries are (cmake/project_library.cmake), keeps its
# deliverable's own name (lib<target>.so), and exports the named C functions and nothing else.
#
#   occ_add_gpu_library(<target> SOURCE <file.cu> [HEADERS <files>...] EXPORTS <names>...)
function(occ_add_gpu_library target)
  cmake_parse_arguments(PARSE_ARGV 1 GPU "" "SOURCE" "HEADERS;EXPORTS")
  add_library(${target} SHARED ${GPU_SOURCE} ${GPU_HEADERS})
  add_library(occtools::${target} ALIAS ${target})
  occ_set_library_conventions(${target} PRIVATE)
  list(JOIN GPU_EXPORTS "; " exported)
  occ_export_only(${target} "${exported};")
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
