# Warnings for every C and C++ target of the project, and source names in reports relative to
# the project: std::source_location and __FILE__ then show "textio/records.cpp", not a build
# path. -fmacro-prefix-map changes only what those name; the debug information keeps the
# sources' real paths, so that debuggers and debug-symbol packages find them.
#
# The options are set on each target, once every folder has defined its own (the call at the
# end of the top-level list file), so that they reach neither a parent project that adds this
# tree with add_subdirectory nor anything outside it.
function(occ_set_warnings_and_source_names target)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>"
  )
endfunction()

# Applies them to every compiled target defined in `directory` and the folders below it.
function(occ_set_warnings_and_source_names_below directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      occ_set_warnings_and_source_names(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    occ_set_warnings_and_source_names_below(${subdirectory})
  endforeach()
endfunction()
