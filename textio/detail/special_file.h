// Opening an existing file that is not a regular file (a device, a FIFO, a socket's name).
#pragma once

#include <chrono>
#include <string>

#include <sys/stat.h>

namespace textio::detail {

// How long an open waits for a process to open a FIFO for reading.
inline constexpr std::chrono::seconds fifo_reader_wait{5};

// Opens the file at `path`, whose status is `status`, for writing only; nothing in it is cut.
// A FIFO is opened once a process holds it open for reading, waiting up to fifo_reader_wait
// for one (Failure error_no_fifo_reader after that); its writes then wait for that reader as
// usual. Any other failure throws the platform's Failure.
int open_special_file_for_writing(const std::string& path, const struct stat& status);

// Opens it for reading only, without waiting for anything.
int open_special_file_for_reading(const std::string& path);

}  // namespace textio::detail
