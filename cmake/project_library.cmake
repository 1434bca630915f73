# The libraries of the project, built alike: the static text layer and modules, the host
# stand-in, and (through occ_add_gpu_library) the GPU libraries. Each library
#  - is compiled as C++20, and one with C++ headers passes C++20 on to its users (PUBLIC
#    cxx_std_20), so that a consumer built with the compiler's default standard still compiles
#    them;
#  - hides every symbol that its interface does not name: hidden visibility for the compiler
#    and, for a shared library, a version script that keeps exactly its interface, so that its
#    SONAME freezes no internal class;
#  - has a file name with the project's prefix (libocctools_<name>), so that it cannot collide
#    with another package's in a shared libdir;
#  - is installed into the package's export set, as occtools::<export name>.
# Warnings and source names in reports are set for every target of the project at the end of
# the top-level list file (cmake/warnings.cmake).

# Includes read the same in the tree and where they are installed: <folder>/<header>.h. The
# standard is PUBLIC for a library whose headers are C++20, PRIVATE for one with a C interface.
#
#   occ_set_library_conventions(<target> PUBLIC|PRIVATE)
function(occ_set_library_conventions target standard_scope)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_features(${target} ${standard_scope} cxx_std_20)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    CUDA_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
  )
endfunction()

# Links the shared library `target` with a version script that keeps the symbols of `global`
# (the script's own syntax, for example `a; b;` or `extern "C++" { ns::f*; };`) and hides the
# rest, including what a runtime library or the toolchain adds.
function(occ_export_only target global)
  set(version_script ${PROJECT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${version_script}
    CONTENT "{\n  global: ${global}\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${version_script})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
endfunction()

#   occ_add_library(<target> STATIC|SHARED SOURCES <files>... [EXPORT_NAME <name>]
#                   [EXPORTS_CXX <demangled name patterns>...])
#
# The file is libocctools_<export name>; the export name defaults to the target's. A shared
# library exports the C++ names that match EXPORTS_CXX and nothing else. Its sources are built
# once, as the object library <target>_objects, which the tests of its internals link
# directly, since the shared library hides them.
function(occ_add_library target kind)
  cmake_parse_arguments(PARSE_ARGV 2 LIB "" "EXPORT_NAME" "SOURCES;EXPORTS_CXX")
  if(NOT LIB_EXPORT_NAME)
    set(LIB_EXPORT_NAME ${target})
  endif()
  if(kind STREQUAL "SHARED")
    add_library(${target}_objects OBJECT ${LIB_SOURCES})
    occ_set_library_conventions(${target}_objects PUBLIC)
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects>)
    list(JOIN LIB_EXPORTS_CXX "; " patterns)
    occ_export_only(${target} "extern \"C++\" { ${patterns}; };")
    occ_set_shared_library_version(${target})
    # A hidden symbol cannot be exported by the version script, and the header declares its
    # names without attributes: the objects keep default visibility and the script alone
    # hides the rest. No exported name is meant to be interposed, so calls between the
    # library's own functions may bind and inline as if they were hidden.
    set_target_properties(${target}_objects PROPERTIES CXX_VISIBILITY_PRESET default)
    target_compile_options(${target}_objects PRIVATE -fno-semantic-interposition)
  elseif(kind STREQUAL "STATIC")
    add_library(${target} STATIC ${LIB_SOURCES})
  else()
    message(FATAL_ERROR "occ_add_library(${target}): kind must be STATIC or SHARED, not ${kind}")
  endif()
  add_library(occtools::${LIB_EXPORT_NAME} ALIAS ${target})
  occ_set_library_conventions(${target} PUBLIC)
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${LIB_EXPORT_NAME}
    OUTPUT_NAME occtools_${LIB_EXPORT_NAME}
  )
  occ_install_libraries(${target})
endfunction()
