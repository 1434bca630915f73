#include "textio/allocation.h"

#include <cstdlib>

#include "textio/detail/reports.h"

namespace textio {

namespace {

// Storage for `bytes`, or null. A request of no bytes still gets its own storage; a
// negative request cannot be met.
void* storage_for(std::int64_t bytes) {
  if (bytes < 0) return nullptr;
  return std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
}

}  // namespace

void* allocate(std::int64_t bytes, std::int32_t& status) noexcept {
  void* const storage = storage_for(bytes);
  status = storage == nullptr ? 1 : 0;
  return storage;
}

// The report of a failed allocation names the request, not the calling statement.
void* allocate(std::int64_t bytes, const std::source_location&) {
  void* const storage = storage_for(bytes);
  if (storage != nullptr) return storage;
  detail::ReportText report;
  report << "0: "
         << "ALLOCATE: " << bytes << " bytes requested; not enough memory\n";
  report.send();
  detail::end_fatally();
}

void deallocate(void* storage) noexcept { std::free(storage); }

}  // namespace textio
