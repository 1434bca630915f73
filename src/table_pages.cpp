// Backing a freshly created table with memory before it is written.
#include "src/table_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace occ {

namespace {

// Smaller tables fault in quickly enough page by page.
constexpr std::int64_t smallest_populated = std::int64_t{4} << 20;

#ifdef MADV_POPULATE_WRITE
constexpr int populate_advice = MADV_POPULATE_WRITE;
#else
constexpr int populate_advice = 23;  // the Linux value, for C libraries that predate it
#endif

}  // namespace

void populate_for_writing(void* storage, std::int64_t bytes) noexcept {
  if (bytes < smallest_populated) return;
  // The advice covers the whole pages inside the storage.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(storage);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + static_cast<std::uintptr_t>(bytes)) & ~(page - 1);
  // A kernel without the advice refuses it, and the pages then fault in as they are written.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, populate_advice);
}

}  // namespace occ
