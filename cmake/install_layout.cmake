# Where an install puts things, and what each folder calls to install its part. Every
# directory is relative to the prefix, so the installed tree can be moved whole.
#
#   bin/                       occgen, which finds its libraries through $ORIGIN/../lib
#   lib/                       the shared GPU libraries (SONAME .so.<major>), the static
#                              modules and text layer (libocctools_*.a) and, on the host
#                              backend, the stand-in libocctools_hostcuda.so
#   lib/cmake/occtools/        the CMake package
#   lib/pkgconfig/             the pkg-config files
#   include/occtools/          the one include directory: <folder>/<header>.h, as in the tree
include(GNUInstallDirs)

set(OCC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/occtools)
set(OCC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/occtools)
set(OCC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installs library targets into the package's export set.
function(occ_install_libraries)
  install(TARGETS ${ARGN}
    EXPORT occtoolsTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
    INCLUDES DESTINATION ${OCC_INSTALL_INCLUDEDIR}
  )
endfunction()

# The installed `target` finds the project's libraries at `origin_path` ($ORIGIN, or
# $ORIGIN/<path> from bin/), wherever the tree is installed or moved. The path is added after
# whatever RPATH a packager set in CMAKE_INSTALL_RPATH, which is kept.
function(occ_set_install_rpath target origin_path)
  set(rpath ${CMAKE_INSTALL_RPATH})
  list(APPEND rpath "${origin_path}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# A shared library carries the project's version and a SONAME of its major version, and
# finds the libraries beside it.
function(occ_set_shared_library_version target)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
  )
  occ_set_install_rpath(${target} "$ORIGIN")
endfunction()

# Installs the calling folder's public headers under include/occtools/<folder>/.
function(occ_install_headers)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  install(FILES ${ARGN}
    DESTINATION ${OCC_INSTALL_INCLUDEDIR}/${folder} COMPONENT Development
  )
endfunction()
