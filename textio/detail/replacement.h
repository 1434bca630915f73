// A regular file replaced as a whole. The new content goes to a temporary file beside the
// file, in the same directory, which takes the file's name in one rename once it is complete.
// Until then the name keeps its former content (or stays free), whatever ends the process:
// a full disk, a signal, the file-size limit, or another run writing the same name, whose own
// temporary file takes the name before or after this one but never mixes with it.
#pragma once

#include <optional>
#include <string>

#include "textio/detail/destination.h"
#include "textio/detail/unfinished_files.h"

namespace textio::detail {

class Replacement {
 public:
  enum class Unwritten {
    kept,      // closed without a write, the file stays as it was (a missing one is created)
    replaced,  // closed without a write, the file is replaced by an empty one
  };

  // Creates the temporary file for `target`, a regular file or no file: empty, writable, with
  // the permission bits of the file it replaces (and its owner and group where the process
  // may set them), or those of a new file. A failure (no such directory, no permission to
  // create a file there) throws the platform's Failure and leaves nothing behind.
  Replacement(const Destination& target, Unwritten unwritten);
  // A temporary file that has not taken the name is removed.
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // The temporary file, open for writing; the caller closes it before finish().
  int descriptor() const { return descriptor_; }

  // The last write is done and the descriptor still open: the set-user-ID, set-group-ID and
  // sticky bits of the replaced file, which the platform clears when a file is written, are
  // set again. The permission bits were set before the first write, so the new content is
  // never readable by more users than the former. A refusal throws the platform's Failure.
  void restore_special_bits() const;

  // The file's new content is complete: the temporary file takes the file's name, unless
  // nothing was written and the file is to be kept.
  void finish(bool written);

  // Nothing has been written: the temporary file is removed, and the file itself is opened
  // for writing at its end (created when missing); returns that descriptor.
  int open_file_for_appending();

 private:
  void create_temporary();
  void take_name();
  void keep_file();
  void remove_temporary() noexcept;

  int directory_;
  std::string name_;
  Unwritten unwritten_;
  // The permission bits taken over from the replaced file; 0 for a new file.
  mode_t taken_mode_ = 0;
  int descriptor_ = -1;
  // The temporary file while it exists and has not taken the name.
  std::optional<UnfinishedFile> temporary_;
};

}  // namespace textio::detail
