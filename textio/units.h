// File connections: units connected to named files, closed, and inquired. Connections are
// made and used from one thread at a time.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace textio {

inline constexpr std::int32_t stderr_unit = 0;
inline constexpr std::int32_t stdin_unit = 5;
inline constexpr std::int32_t stdout_unit = 6;

enum class OpenStatus { unknown, replace };
enum class OpenAccess { sequential, append };
enum class OpenAction { readwrite, write };

struct OpenOptions {
  OpenStatus status = OpenStatus::unknown;
  OpenAccess access = OpenAccess::sequential;
  OpenAction action = OpenAction::readwrite;
};

// Connects `unit` to the file `name` (leading and trailing blanks removed). What the name
// denotes decides how it is written:
//
// - A regular file, or no file yet, opened with access sequential (status unknown or
//   "replace"), is replaced as a whole. The records go to a temporary file in the same
//   directory (named after the file: a dot, at most 200 characters of the name, a dot and a
//   random suffix), which takes the file's name in one rename when the unit is closed. Until
//   then the name keeps its former content, or stays free: whatever ends the process first
//   (a full disk, the file-size limit, a fatal end, a signal), the name never holds part of
//   the new content. A fatal end removes the temporary file, and so do the run-end signals
//   once textio/signals.h has set them up; SIGKILL leaves it behind. With status unknown, a
//   unit closed without any write statement leaves an existing file as it was and creates a
//   missing one empty; with status "replace" the file is then replaced by an empty one.
//   Permission bits carry over to the new file, and owner and group where the process may
//   set them; set-user-ID, set-group-ID and sticky are set again after the last write, since
//   the platform clears them when a file is written. A symbolic link stays a link: the file it
//   leads to is replaced (or created). A link in a sticky directory that every user may write
//   (such as /tmp) is followed only when it is the process's own or the directory owner's;
//   another user's is refused (EACCES), as the platform refuses where fs.protected_symlinks
//   is set, since it may have been made to lead the process's records into another file.
//   Only the name given is replaced: other hard links to the former file keep its content.
//   The directory must let the process create the temporary file there, as for a new file;
//   an existing file that the process may not write is connected for reading only (status
//   unknown, no action given; its first write then fails) or refused.
// - A regular file or no file opened with access "append" is written in place from its end
//   (emptied first with status "replace").
// - The file that standard output or standard error writes to (/dev/stdout,
//   /proc/self/fd/1, or a file that a redirection made standard output) is written through
//   that C stream, in order with the records of unit 6 or 0 and with text printed to it by
//   other code; nothing in it is cut, and closing the unit flushes the stream and leaves it
//   open.
// - Any other existing file (a device, a FIFO, a pipe) is opened for writing only and
//   nothing in it is cut. A FIFO is opened once some process holds it open for reading: the
//   open waits up to 5 seconds for one, then fails (error 242). A reader that goes away
//   makes the next write fail with EPIPE, provided SIGPIPE is ignored (textio/signals.h);
//   otherwise SIGPIPE ends the process. A pipe or FIFO that this process holds open for
//   reading on a descriptor (/dev/stdin or /proc/self/fd/0 when standard input is a pipe) is
//   refused (error 243): the records would wait forever once it is full, or be lost unread.
//
// A unit already connected to the same file keeps its connection; with access "append" it
// moves to the end of the file, and a replacement not written yet then gives way to the file
// itself, written in place from its end. A unit connected to another file is closed first.
// Once the platform refuses a write on a unit (a full disk, the file-size limit, a reader
// that has gone), every later write statement on it fails with the same error, and so does
// its close. The end of a run (normal end or stop) closes every unit as close_unit does.
//
// A failure (an empty name, a name another unit holds, a directory, a missing directory, no
// permission, a pipe that the process reads, no memory for the unit's buffer) ends the run
// with the fatal report of OPEN; nothing has been created or changed by then.
void open_unit(std::int32_t unit, std::string_view name, OpenOptions options = {},
               const std::source_location& where = std::source_location::current());

// Closes `unit`: a pending non-advancing line gets its line feed, and a replaced file takes
// its new content (see open_unit); a free unit is left alone. A failure (the platform
// refuses the last bytes, the close or the rename) ends the run with the fatal report of
// CLOSE, and a replaced file then keeps its former content.
void close_unit(std::int32_t unit,
                const std::source_location& where = std::source_location::current());

struct UnitInquiry {
  bool exists;
  bool connected;
};

UnitInquiry inquire_unit(std::int32_t unit,
                         const std::source_location& where = std::source_location::current());

}  // namespace textio
