# Installation, the CMake package `occtools` and the pkg-config files.
#
# Installed tree (every directory relative to the prefix, so the tree can be moved whole):
#   bin/occgen                          the state-table tool, finds its libraries through $ORIGIN/../lib
#   lib/libgpurng.so.1.0.0, libdevsel.so.1.0.0 (SONAME .so.1, development link .so)
#   lib/libhostcuda.so.1.0.0            host backend only: the CPU stand-in for the CUDA runtime
#   lib/libocc_modules.a, libtextio.a   the modules and the text-record layer
#   lib/cmake/occtools/                 occtoolsConfig.cmake, its version file, the imported targets
#   lib/pkgconfig/                      libgpurng.pc, libdevsel.pc (and hostcuda.pc on the host backend)
#   include/occtools/                   the one include directory of every target and .pc file:
#     gpurng.h devsel.h                   C interfaces of the two GPU libraries
#     occtools.f90                        Fortran interface module of the same exports
#     modules/*.h                         the modules (matrix, math_utility, matrix_utility, ...)
#     textio/*.h                          the text-record layer
#     hostcuda/hostcuda.h                 host backend only: the stand-in's runtime interface
#
# Imported targets: occtools::modules, occtools::textio, occtools::gpurng, occtools::devsel and,
# on the host backend, occtools::hostcuda. The package sets occtools_GPU_BACKEND to the backend
# the GPU libraries were built with.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OCC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/occtools)
set(OCC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/occtools)
set(OCC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(OCC_SHARED_LIBRARIES gpurng devsel)
if(OCC_GPU_BACKEND STREQUAL "host")
  list(APPEND OCC_SHARED_LIBRARIES hostcuda)
endif()

# Shared libraries carry the project's version and a SONAME of its major version; installed
# binaries find the libraries beside them, wherever the tree is installed or moved.
set_target_properties(${OCC_SHARED_LIBRARIES} PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN"
)
file(RELATIVE_PATH OCC_BINDIR_TO_LIBDIR
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(occgen PROPERTIES INSTALL_RPATH "$ORIGIN/${OCC_BINDIR_TO_LIBDIR}")
set_target_properties(occ_modules PROPERTIES EXPORT_NAME modules)

install(TARGETS occgen
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
)
install(TARGETS textio occ_modules ${OCC_SHARED_LIBRARIES}
  EXPORT occtoolsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${OCC_INSTALL_INCLUDEDIR}
)

install(FILES
  ${PROJECT_SOURCE_DIR}/include/gpurng.h
  ${PROJECT_SOURCE_DIR}/include/devsel.h
  ${PROJECT_SOURCE_DIR}/include/occtools.f90
  DESTINATION ${OCC_INSTALL_INCLUDEDIR} COMPONENT Development
)
install(FILES
  ${PROJECT_SOURCE_DIR}/src/matrix.h
  ${PROJECT_SOURCE_DIR}/src/precisioninfo.h
  ${PROJECT_SOURCE_DIR}/src/error_codes.h
  ${PROJECT_SOURCE_DIR}/src/math_utility.h
  ${PROJECT_SOURCE_DIR}/src/matrix_utility.h
  ${PROJECT_SOURCE_DIR}/src/fixed_length_text.h
  DESTINATION ${OCC_INSTALL_INCLUDEDIR}/modules COMPONENT Development
)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/textio/
  DESTINATION ${OCC_INSTALL_INCLUDEDIR}/textio COMPONENT Development
  FILES_MATCHING PATTERN "*.h"
)
if(OCC_GPU_BACKEND STREQUAL "host")
  install(FILES ${PROJECT_SOURCE_DIR}/hostcuda/hostcuda.h
    DESTINATION ${OCC_INSTALL_INCLUDEDIR}/hostcuda COMPONENT Development
  )
endif()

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

# pkg-config files. Their prefix is found from the file's own place (${pcfiledir}), so they
# stay right whatever prefix `cmake --install --prefix` is given and when the tree moves.
file(RELATIVE_PATH OCC_PKGCONFIGDIR_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${OCC_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" OCC_PKGCONFIGDIR_TO_PREFIX "${OCC_PKGCONFIGDIR_TO_PREFIX}")

# Variables that callers of the GPU libraries read with `pkg-config --variable`: the backend,
# the Fortran interface module to compile, and on the cuda backend the toolkit whose runtime
# allocates the device arrays that the libraries fill.
set(OCC_PC_GPU_VARIABLES
  "backend=${OCC_GPU_BACKEND}\nfortran_module=\${includedir}/occtools/occtools.f90\n")
if(OCC_GPU_BACKEND STREQUAL "cuda")
  list(GET CUDAToolkit_INCLUDE_DIRS 0 OCC_CUDA_INCLUDEDIR)
  string(APPEND OCC_PC_GPU_VARIABLES
    "cuda_includedir=${OCC_CUDA_INCLUDEDIR}\ncuda_libdir=${CUDAToolkit_LIBRARY_DIR}\n")
endif()

function(occ_install_pkg_config name library description variables)
  set(OCC_PC_NAME ${name})
  set(OCC_PC_LIBRARY ${library})
  set(OCC_PC_DESCRIPTION "${description}")
  set(OCC_PC_VARIABLES "${variables}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/occtools-library.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
    DESTINATION ${OCC_INSTALL_PKGCONFIGDIR} COMPONENT Development)
endfunction()

occ_install_pkg_config(libgpurng gpurng
  "Saru random-number generators in GPU device memory (${OCC_GPU_BACKEND} backend)"
  "${OCC_PC_GPU_VARIABLES}")
occ_install_pkg_config(libdevsel devsel
  "Selection of the fastest CUDA device (${OCC_GPU_BACKEND} backend)"
  "${OCC_PC_GPU_VARIABLES}")
if(OCC_GPU_BACKEND STREQUAL "host")
  occ_install_pkg_config(hostcuda hostcuda
    "CPU stand-in for the CUDA runtime: device memory and devices for callers of libgpurng and libdevsel"
    "")
endif()
