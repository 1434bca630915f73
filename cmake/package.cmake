# The CMake package `occtools` and the pkg-config files of the installed tree.
#
# Imported targets: occtools::modules, occtools::textio, occtools::gpurng, occtools::devsel and,
# on the host backend, occtools::hostcuda. The package sets occtools_GPU_BACKEND to the backend
# the GPU libraries were built with.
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

# pkg-config files. Their prefix is found from the file's own place (${pcfiledir}), so they
# stay right whatever prefix `cmake --install --prefix` is given and when the tree moves.
file(RELATIVE_PATH OCC_PKGCONFIGDIR_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${OCC_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" OCC_PKGCONFIGDIR_TO_PREFIX "${OCC_PKGCONFIGDIR_TO_PREFIX}")

# Variables that callers of the GPU libraries read with `pkg-config --variable`: the backend,
# the Fortran interface module to compile, and on the cuda backend the toolkit whose runtime
# allocates the device arrays that the libraries fill.
set(OCC_PC_GPU_VARIABLES
  "backend=${OCC_GPU_BACKEND}\nfortran_module=\${includedir}/occtools/gpurng/occtools.f90\n")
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
