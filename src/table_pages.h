// Backing a freshly created table with memory before it is written.
#pragma once

#include <cstdint>

namespace occ {

// Asks the platform to provide the pages of `bytes` of storage at once, for storage that is
// about to be written in full: one request instead of one page fault per page. Storage below
// a few megabytes, and a platform that cannot do it, are left as they are; nothing else
// changes either way.
void populate_for_writing(void* storage, std::int64_t bytes) noexcept;

}  // namespace occ
