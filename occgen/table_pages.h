// Backing a large table with memory while it is written, and giving that memory back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "modules/math_utility.h"

namespace table_pages {

// A table's storage as it is written: strand k is the `strand_bytes` from `storage` +
// k * `strand_bytes` on, and all strands are written front to back at once.
using math_utility::TableStrands;

enum class PageRequest {
  // Provide the pages for writing. A page that is written first simply faults in as usual,
  // so the contents never depend on the race.
  provide,
  // Give the pages back: afterwards the storage may hold anything (its whole pages read as
  // zero). Pages it shares with other data at either end are kept, so nothing outside the
  // storage changes.
  give_back,
};

// One request to the platform over a large table, made band by band from the front along
// every strand, on a few helper processors that start at construction; the calling thread
// may take part with `take_part`, and the destructor waits for the helpers. This is far
// faster than the platform's own way, page by page on a single processor, when the table is
// first written and when the process ends. Tables below a few
// megabytes, and a platform that cannot make the request, are left as they are.
class PageHelpers final : public math_utility::TableWriteHelper {
 public:
  PageHelpers(const TableStrands& table, PageRequest request) noexcept;
  PageHelpers(const PageHelpers&) = delete;
  PageHelpers& operator=(const PageHelpers&) = delete;
  ~PageHelpers() override;

  // Makes the request for bands that no helper has taken until none is left.
  void take_part() noexcept;

 private:
  void request_band(std::int64_t band) const noexcept;

  TableStrands table_;
  int advice_;
  std::int64_t band_bytes_ = 0;
  std::int64_t bands_ = 0;
  std::atomic<std::int64_t> next_band_{0};
  std::vector<std::thread> helpers_;
};

// Gives the pages of `bytes` of storage back on the calling thread and a few helpers.
void return_pages(void* storage, std::int64_t bytes) noexcept;

// The enumeration's table write hook of the tool: the pages of each new table are provided
// while the enumeration writes it.
std::unique_ptr<math_utility::TableWriteHelper> provide_pages_while_written(
    const TableStrands& table) noexcept;

}  // namespace table_pages
