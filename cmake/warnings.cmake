# Warnings for every C++ target of the project, and source names in reports relative to the
# project (std::source_location and __FILE__ then show "textio/records.cpp", not a build path).
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
)
