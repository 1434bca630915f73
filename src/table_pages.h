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
class PageHelpers {
 public:
  PageHelpers(const StrandedStorage& table, PageRequest request) noexcept;
  PageHelpers(const PageHelpers&) = delete;
  PageHelpers& operator=(const PageHelpers&) = delete;
  ~PageHelpers();

  // Makes the request for bands that no helper has taken until none is left.
  void take_part() noexcept;

 private:
  void request_band(std::int64_t band) const noexcept;

  StrandedStorage table_;
  int advice_;
  std::int64_t band_bytes_ = 0;
  std::int64_t bands_ = 0;
  std::atomic<std::int64_t> next_band_{0};
  std::vector<std::thread> helpers_;
};

// Gives the pages of `bytes` of storage back on the calling thread and a few helpers.
void return_pages(void* storage, std::int64_t bytes) noexcept;

}  // namespace occ
