# The CMake package `occtools` and the pkg-config files of the installed tree.
#
# Imported targets: occtools::modules, occtools::textio, occtools::gating, occtools::gpurng,
# occtools::devsel, occtools::devmem, occtools::gpu and, on the host backend, occtools::hostcuda.
# The package sets occtools_GPU_BACKEND to the backend the GPU libraries were built with.
include(CMakePackageConfigHelpers)

# The CMake package: find_package(occtools CONFIG); any 1.x satisfies a request for 1.y, y <= x.
install(EXPORT occtoolsTargets
  NAMESPACE occtools::
  DESTINATION ${OCC_INSTALL_CMAKEDIR} COMPONENT Development
)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/occtoolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/occtoolsConfig.cmake
  INSTALL_DESTINATION ${OCC_INSTALL_CMAKEDIR}
  PATH_VARS OCC_INSTALL_INCLUDEDIR
)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/occtoolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
)
install(FILES
  ${PROJECT_BINARY_DIR}/occtoolsConfig.cmake
  ${PROJECT_BINARY_DIR}/occtoolsConfigVersion.cmake
  DESTINATION ${OCC_INSTALL_CMAKEDIR} COMPONENT Development
)

# pkg-config files. Each names the prefix that it is installed under, as an absolute and
# normalised path, so that -L, -I and the library directory that callers record as their RPATH
# read plainly. They are written at install time, when `cmake --install --prefix` has given
# the prefix. A tree moved elsewhere is found with `pkg-config --define-prefix`, which takes
# the prefix from the file's own place.
#
#   occ_install_pkg_config(<name> <library> <description> [REQUIRES <packages>]
#                          [CFLAGS <flags>] [LIBS <flags>] [VARIABLES <lines>])
#
# <library> is the installed library to link, or "" for a package of headers; LIBS follow it.
function(occ_install_pkg_config name library description)
  cmake_parse_arguments(PARSE_ARGV 3 PC "" "REQUIRES;CFLAGS;LIBS;VARIABLES" "")
  set(OCC_PC_NAME ${name})
  set(OCC_PC_LIBS "${PC_LIBS}")
  if(library)
    string(PREPEND OCC_PC_LIBS "-L\${libdir} -l${library} ")
  endif()
  set(OCC_PC_DESCRIPTION "${description}")
  set(OCC_PC_REQUIRES "${PC_REQUIRES}")
  set(OCC_PC_CFLAGS "")
  if(PC_CFLAGS)
    set(OCC_PC_CFLAGS " ${PC_CFLAGS}")
  endif()
  set(OCC_PC_VARIABLES "${PC_VARIABLES}")
  # The prefix stays a placeholder until install time.
  set(OCC_PC_PREFIX "@OCC_PC_PREFIX@")
  set(template ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/occtools-library.pc.in ${template} @ONLY)
  install(CODE "
    cmake_path(SET OCC_PC_PREFIX NORMALIZE \"\${CMAKE_INSTALL_PREFIX}\")
    cmake_path(ABSOLUTE_PATH OCC_PC_PREFIX NORMALIZE)
    string(REGEX REPLACE \"(.)/$\" \"\\\\1\" OCC_PC_PREFIX \"\${OCC_PC_PREFIX}\")
    configure_file(\"${template}\" \"${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${OCC_INSTALL_PKGCONFIGDIR}\")
  " COMPONENT Development)
endfunction()

# Variables that callers of the GPU libraries read with `pkg-config --variable`: the backend,
# the Fortran interface module to compile, and on the cuda backend the toolkit whose runtime
# the libraries were built with.
set(OCC_PC_GPU_VARIABLES
  "backend=${OCC_GPU_BACKEND}\nfortran_module=\${includedir}/occtools/gpurng/occtools.f90\n")
if(OCC_GPU_BACKEND STREQUAL "cuda")
  list(GET CUDAToolkit_INCLUDE_DIRS 0 OCC_CUDA_INCLUDEDIR)
  string(APPEND OCC_PC_GPU_VARIABLES
    "cuda_includedir=${OCC_CUDA_INCLUDEDIR}\ncuda_libdir=${CUDAToolkit_LIBRARY_DIR}\n")
endif()

occ_install_pkg_config(libgpurng gpurng
  "Saru random-number generators in GPU device memory (${OCC_GPU_BACKEND} backend)"
  VARIABLES "${OCC_PC_GPU_VARIABLES}")
occ_install_pkg_config(libdevsel devsel
  "Selection of the fastest CUDA device (${OCC_GPU_BACKEND} backend)"
  VARIABLES "${OCC_PC_GPU_VARIABLES}")
occ_install_pkg_config(libdevmem devmem
  "Device memory for C and Fortran callers of libgpurng and libdevsel (${OCC_GPU_BACKEND} backend)"
  VARIABLES "${OCC_PC_GPU_VARIABLES}")
# The static modules and text layer and the host stand-in: C++20 headers, so their files carry
# -std=c++20 for consumers built with an older default; the modules come before the layer they
# use.
occ_install_pkg_config(occtools-textio occtools_textio
  "The text-record layer and file connections of occtools" CFLAGS "-std=c++20")
occ_install_pkg_config(occtools-modules occtools_modules
  "The modules that occgen shares with simulation codes (enumeration, matrix writers, run log)"
  REQUIRES "occtools-textio")
# The steppers' headers and the host side of the gating library (the step matrix, the
# aggregated chain): the static library comes before the modules and the text layer that it
# uses, and the C math library that it calls follows it. A kernel that calls the steppers adds
# occtools-gpu for its launch.
occ_install_pkg_config(occtools-gating occtools_gating
  "Exact occupancy steppers, the step matrix and the aggregated chain of identical channels"
  REQUIRES "occtools-modules" CFLAGS "-std=c++20" LIBS "-lm")
if(OCC_GPU_BACKEND STREQUAL "host")
  occ_install_pkg_config(occtools-hostcuda occtools_hostcuda
    "CPU stand-in for the CUDA runtime: device memory and devices for callers of libgpurng and libdevsel"
    CFLAGS "-std=c++20")
endif()
# The portability header for users' own kernels, with the runtime of the backend: the stand-in,
# or the toolkit's shared runtime (nvcc takes these flags as the C++ compiler does).
if(OCC_GPU_BACKEND STREQUAL "host")
  occ_install_pkg_config(occtools-gpu ""
    "Portability header and launch helper for kernels of one's own (host backend)"
    REQUIRES "occtools-hostcuda" CFLAGS "-std=c++20")
else()
  occ_install_pkg_config(occtools-gpu ""
    "Portability header and launch helper for kernels of one's own (cuda backend)"
    CFLAGS "-std=c++20 -I${OCC_CUDA_INCLUDEDIR}" LIBS "-L${CUDAToolkit_LIBRARY_DIR} -lcudart")
endif()

# The names of this release's predecessor, kept for this release only: each file requires the
# new one and says so in its description.
#
#   occ_install_pkg_config_alias(<old name> <new name>)
function(occ_install_pkg_config_alias old new)
  set(file ${PROJECT_BINARY_DIR}/pkgconfig/${old}.pc)
  file(CONFIGURE OUTPUT ${file} CONTENT "Name: ${old}
Description: Deprecated name of ${new}, kept for occtools 1.x only; use ${new}
Version: ${PROJECT_VERSION}
Requires: ${new}
")
  install(FILES ${file} DESTINATION ${OCC_INSTALL_PKGCONFIGDIR} COMPONENT Development)
endfunction()

occ_install_pkg_config_alias(textio occtools-textio)
occ_install_pkg_config_alias(occ_modules occtools-modules)
if(OCC_GPU_BACKEND STREQUAL "host")
  occ_install_pkg_config_alias(hostcuda occtools-hostcuda)
endif()
