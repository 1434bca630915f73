#include "textio/detail/replacement.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio/detail/errors.h"

namespace textio::detail {

namespace {

// A new file may be read and written by all, less what the process's umask takes away.
constexpr mode_t new_file_mode = 0666;
constexpr mode_t permission_bits = 07777;
constexpr mode_t special_bits = S_ISUID | S_ISGID | S_ISVTX;

// The temporary file is named after the file, hidden, with a suffix of its own: at most this
// much of the file's name, so that the whole stays within the platform's name limit.
constexpr std::size_t name_share = 200;
constexpr int suffix_digits = 8;
constexpr int most_attempts = 100;

// A suffix that differs from process to process and from call to call.
std::string temporary_suffix() {
  static std::uint64_t calls = 0;
  std::uint64_t mix =
      static_cast<std::uint64_t>(::getpid()) * 0x9e3779b97f4a7c15u ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      ++calls * 0xbf58476d1ce4e5b9u;
  constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix(suffix_digits, '0');
  for (char& digit : suffix) {
    digit = digits[mix % 36];
    mix /= 36;
  }
  return suffix;
}

std::string temporary_name_for(const std::string& name) {
  std::string temporary(1, '.');
  temporary.append(name, 0, name_share).append(1, '.').append(temporary_suffix());
  return temporary;
}

// Sets the owner and group of the file at `descriptor` where the process may: EPERM, the
// platform's refusal, leaves them as they are.
void set_owner_where_permitted(int descriptor, uid_t owner, gid_t group) {
  if (::fchown(descriptor, owner, group) != 0 && errno != EPERM) throw Failure{errno};
}

// The new file takes over the owner, group and permission bits of the one it replaces.
// Owner and group go first, as changing them may clear the set-user-ID and set-group-ID bits
// that the mode then restores. Only a privileged process may give a file away; any process
// may give it one of its own groups. What the process may not set stays its own, as on every
// file it creates.
void take_over_permissions(int descriptor, const struct stat& former) {
  struct stat current;
  if (::fstat(descriptor, &current) != 0) throw Failure{errno};
  if (current.st_uid != former.st_uid)
    set_owner_where_permitted(descriptor, former.st_uid, static_cast<gid_t>(-1));
  if (current.st_gid != former.st_gid)
    set_owner_where_permitted(descriptor, static_cast<uid_t>(-1), former.st_gid);
  if (::fchmod(descriptor, former.st_mode & permission_bits) != 0) throw Failure{errno};
}

}  // namespace

Replacement::Replacement(const Destination& target, Unwritten unwritten)
    : directory_(::open(target.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      name_(target.name),
      unwritten_(unwritten) {
  if (directory_ < 0) throw Failure{errno};
  try {
    create_temporary();
    if (target.kind == Destination::Kind::regular_file) {
      take_over_permissions(descriptor_, target.status);
      taken_mode_ = target.status.st_mode & permission_bits;
    }
  } catch (const Failure&) {
    if (descriptor_ >= 0) ::close(descriptor_);
    remove_temporary();
    ::close(directory_);
    throw;
  }
}

Replacement::~Replacement() {
  remove_temporary();
  ::close(directory_);
}

// The file is created only under a name that nothing holds yet. Between its creation and its
// listing the run-end signals wait, so that no handler can miss it.
void Replacement::create_temporary() {
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    const std::string name = temporary_name_for(name_);
    const RunEndSignalsHeld held;
    descriptor_ =
        ::openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
    if (descriptor_ >= 0) {
      temporary_.emplace(directory_, name);
      return;
    }
    if (errno != EEXIST) throw Failure{errno};
  }
  throw Failure{EEXIST};
}

void Replacement::restore_special_bits() const {
  if ((taken_mode_ & special_bits) != 0 && ::fchmod(descriptor_, taken_mode_) != 0)
    throw Failure{errno};
}

void Replacement::finish(bool written) {
  if (written || unwritten_ == Unwritten::replaced)
    take_name();
  else
    keep_file();
}

int Replacement::open_file_for_appending() {
  remove_temporary();
  const int descriptor =
      ::openat(directory_, name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, new_file_mode);
  if (descriptor < 0) throw Failure{errno};
  return descriptor;
}

void Replacement::take_name() {
  if (::renameat(directory_, temporary_->name(), directory_, name_.c_str()) != 0)
    throw Failure{errno};
  temporary_.reset();
}

// An existing file is left alone; a missing one is created empty.
void Replacement::keep_file() {
  remove_temporary();
  const int descriptor =
      ::openat(directory_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
  if (descriptor < 0) {
    if (errno == EEXIST) return;
    throw Failure{errno};
  }
  if (::close(descriptor) != 0) throw Failure{errno};
}

void Replacement::remove_temporary() noexcept {
  if (!temporary_) return;
  ::unlinkat(directory_, temporary_->name(), 0);
  temporary_.reset();
}

}  // namespace textio::detail
