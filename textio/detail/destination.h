// What a file name denotes when a unit is connected to it, found before anything is opened,
// created or changed.
#pragma once

#include <string>

#include <sys/stat.h>

namespace textio::detail {

struct Destination {
  enum class Kind {
    standard_output,  // the very file that standard output writes to (a pipe, a terminal, ...)
    standard_error,   // the very file that standard error writes to
    own_input,        // a pipe or FIFO that this process holds open for reading
    other_file,       // an existing file that is not a regular file: a device, a FIFO, ...
    regular_file,     // an existing regular file
    no_file,          // nothing yet: the file is to be created
  };
  Kind kind;
  // For a regular file and for no file: the directory that holds (or is to hold) the file,
  // and the file's name in it, reached through the symbolic links that the name leads to.
  std::string directory;
  std::string name;
  // For an existing file: its status.
  struct stat status;
  // For a regular file: 0 when this process may write it, otherwise the platform's error
  // number for why not (no permission, a read-only file system).
  int write_refusal = 0;
};

// What `path` denotes. A directory, a symbolic link that another user made in a sticky
// directory that every user may write (EACCES; see destination.cpp), and any failure other
// than a missing file (a missing directory on the way shows only when the file is created),
// throws the platform's Failure.
Destination destination_of(const std::string& path);

}  // namespace textio::detail
