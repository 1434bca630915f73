# installation, the CMake package and pkg-config files
