// Backing a large table with memory while it is written, and giving that memory back.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace occ {

// The storage of a table that is written front to back along `strands` equal strands at
// once: strand k is the `strand_bytes` from `storage` + k * `strand_bytes` on. A matrix
// filled row by row has one strand per column; one filled column by column has a single
// strand.
struct StrandedStorage {
  void* storage = nullptr;
  std::int64_t strand_bytes = 0;
  std::int32_t strands = 1;
};

// Provides the pages of a table that the calling thread is about to write in full, on a few
// other processors, band by band ahead of the writer: a few requests instead of one page
// fault per page, made while the writer works. A page the writer reaches first simply faults
// in as usual, so the table's contents never depend on the race. Tables below a few
// megabytes, a single processor, and a platform that cannot do it are left as they are.
// The destructor waits for the helpers.
class PagePopulation {
 public:
  explicit PagePopulation(const StrandedStorage& table) noexcept;
  PagePopulation(const PagePopulation&) = delete;
  PagePopulation& operator=(const PagePopulation&) = delete;
  ~PagePopulation();

 private:
  void populate_bands() noexcept;

  StrandedStorage table_;
  std::int64_t band_bytes_ = 0;
  std::int64_t bands_ = 0;
  std::atomic<std::int64_t> next_band_{0};
  std::vector<std::thread> helpers_;
};

// Gives the pages of `bytes` of storage back to the platform, on a few processors, for
// storage whose contents are no longer needed: afterwards the storage may hold anything (its
// whole pages read as zero). Pages it shares with other data at either end are kept, so
// nothing outside the storage changes. The platform would otherwise reclaim the pages one by
// one on a single processor when the storage is released or the process ends. Storage below
// a few megabytes is left as it is.
void return_pages(void* storage, std::int64_t bytes) noexcept;

}  // namespace occ
