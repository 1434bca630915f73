#include "textio/detail/destination.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "textio/detail/errors.h"

namespace textio::detail {

namespace {

// Symbolic links followed in a row before the name counts as a loop, as the platform counts.
constexpr int most_links_followed = 40;

bool is_file_of_descriptor(const struct stat& status, int descriptor) {
  struct stat of_descriptor;
  return ::fstat(descriptor, &of_descriptor) == 0 && of_descriptor.st_dev == status.st_dev &&
         of_descriptor.st_ino == status.st_ino;
}

bool is_open_for_reading(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// Whether a descriptor of this process has the file of `status` open for reading, as the
// platform lists the process's descriptors (none are found where it lists none).
bool is_read_by_this_process(const struct stat& status) {
  DIR* const descriptors = ::opendir("/proc/self/fd");
  if (descriptors == nullptr) return false;
  bool read_here = false;
  while (const dirent* entry = ::readdir(descriptors)) {
    int descriptor = -1;
    const char* const end = entry->d_name + std::strlen(entry->d_name);
    if (std::from_chars(entry->d_name, end, descriptor).ptr != end) continue;  // "." and ".."
    if (is_file_of_descriptor(status, descriptor) && is_open_for_reading(descriptor)) {
      read_here = true;
      break;
    }
  }
  ::closedir(descriptors);
  return read_here;
}

struct Split {
  std::string directory;
  std::string name;
};

Split split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string link_content(const std::string& path) {
  char content[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), content, sizeof content);
  if (length < 0) throw Failure{errno};
  if (static_cast<std::size_t>(length) == sizeof content) throw Failure{ENAMETOOLONG};
  return std::string(content, static_cast<std::size_t>(length));
}

// A link in a sticky directory that every user may write (such as /tmp) is followed only when
// it is this process's own or that of the directory's owner: any other user may have made it
// there, to lead this process's writes into a file of its owner's. The platform applies the
// same rule to the links that it follows itself where fs.protected_symlinks is set; the links
// followed here by name would escape it. Refused with EACCES, as the platform refuses.
void refuse_link_of_another_user(const std::string& link, const struct stat& link_status) {
  struct stat directory;
  if (::stat(split(link).directory.c_str(), &directory) != 0) throw Failure{errno};
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  if (shared && link_status.st_uid != ::geteuid() && link_status.st_uid != directory.st_uid)
    throw Failure{EACCES};
}

// `path` with its last component no longer a symbolic link: each link is replaced by the
// name it holds, read from the link's own directory when it is relative. A link to a name
// that does not exist yet leads to that name, which is where the file is to be created.
std::string through_links(std::string path) {
  for (int followed = 0; followed < most_links_followed; ++followed) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    refuse_link_of_another_user(path, status);
    const std::string content = link_content(path);
    path = content.starts_with('/') ? content : split(path).directory + "/" + content;
  }
  throw Failure{ELOOP};
}

int write_refusal_of(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

Destination file_at(Destination::Kind kind, const std::string& path, const struct stat& status) {
  const std::string file = through_links(path);
  Split place = split(file);
  // A name ending in a slash can only be a directory.
  if (place.name.empty()) throw Failure{EISDIR};
  const int refusal = kind == Destination::Kind::regular_file ? write_refusal_of(file) : 0;
  return {kind, std::move(place.directory), std::move(place.name), status, refusal};
}

}  // namespace

Destination destination_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) throw Failure{errno};
    return file_at(Destination::Kind::no_file, path, status);
  }
  if (is_file_of_descriptor(status, STDOUT_FILENO))
    return {Destination::Kind::standard_output, {}, {}, status};
  if (is_file_of_descriptor(status, STDERR_FILENO))
    return {Destination::Kind::standard_error, {}, {}, status};
  if (S_ISDIR(status.st_mode)) throw Failure{EISDIR};
  if (S_ISFIFO(status.st_mode) && is_read_by_this_process(status))
    return {Destination::Kind::own_input, {}, {}, status};
  if (!S_ISREG(status.st_mode)) {
    through_links(path);  // for its refusal of a link that another user made
    return {Destination::Kind::other_file, {}, {}, status};
  }
  return file_at(Destination::Kind::regular_file, path, status);
}

}  // namespace textio::detail
