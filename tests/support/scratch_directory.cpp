/*
 * Creates a uniquely named directory under the system's temporary path and deletes the whole tree
 * in the destructor.
 */
#include "tests/support/scratch_directory.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace test_support {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "occ_scratch_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the X's in place, so the pattern now holds the real name.
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
