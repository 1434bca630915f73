// Backing a large table with memory while it is written, and giving that memory back.
#include "src/table_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace occ {

namespace {

// Smaller tables fault in, and are given back, quickly enough page by page.
constexpr std::int64_t smallest_handled = std::int64_t{4} << 20;

// The platform provides and takes back pages faster on several processors at once, up to a
// few: beyond that they mostly wait for each other in the memory manager.
constexpr unsigned most_processors = 4;

// A band covers about this much of the table over all its strands.
constexpr std::int64_t band_target = std::int64_t{8} << 20;

#ifdef MADV_POPULATE_WRITE
constexpr int populate_advice = MADV_POPULATE_WRITE;
#else
constexpr int populate_advice = 23;  // the Linux value, for C libraries that predate it
#endif

std::int64_t page_size() { return sysconf(_SC_PAGESIZE); }

unsigned processors_to_use() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, most_processors);
}

// Gives the advice over the whole pages inside `bytes` from `start` on; the pages the range
// only partly covers may hold other data, and are left alone.
void advise_whole_pages(const char* start, std::int64_t bytes, int advice) noexcept {
  const auto page = static_cast<std::uintptr_t>(page_size());
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + static_cast<std::uintptr_t>(bytes)) & ~(page - 1);
  // A kernel without the advice refuses it, and nothing changes.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice);
}

// Starts up to `count` helpers running `work`; a helper that cannot be started is left out.
template <typename Work>
void start_helpers(std::vector<std::thread>& helpers, unsigned count, Work work) noexcept {
  try {
    helpers.reserve(count);
    while (helpers.size() < count) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // std::system_error from a thread, std::bad_alloc from the list: fewer helpers.
  }
}

}  // namespace

PagePopulation::PagePopulation(const StrandedStorage& table) noexcept : table_(table) {
  const std::int64_t bytes = table.strand_bytes * table.strands;
  const unsigned helpers = processors_to_use() - 1;
  if (bytes < smallest_handled || helpers == 0) return;
  band_bytes_ = std::max(page_size(), band_target / table.strands);
  bands_ = (table.strand_bytes + band_bytes_ - 1) / band_bytes_;
  start_helpers(helpers_, helpers, [this] { populate_bands(); });
}

PagePopulation::~PagePopulation() {
  for (std::thread& helper : helpers_) helper.join();
}

void PagePopulation::populate_bands() noexcept {
  for (std::int64_t band = next_band_++; band < bands_; band = next_band_++) {
    const std::int64_t offset = band * band_bytes_;
    const std::int64_t length = std::min(band_bytes_, table_.strand_bytes - offset);
    for (std::int32_t strand = 0; strand < table_.strands; ++strand) {
      const char* start = static_cast<const char*>(table_.storage) +
                          strand * table_.strand_bytes + offset;
      advise_whole_pages(start, length, populate_advice);
    }
  }
}

void return_pages(void* storage, std::int64_t bytes) noexcept {
  if (bytes < smallest_handled) return;
  // One piece per processor, the calling thread taking the last.
  const unsigned pieces = processors_to_use();
  const std::int64_t piece = bytes / pieces;
  char* const start = static_cast<char*>(storage);
  std::vector<std::thread> helpers;
  std::atomic<unsigned> next_piece{0};
  const auto return_pieces = [&] {
    for (unsigned k = next_piece++; k < pieces; k = next_piece++) {
      const std::int64_t length = k + 1 == pieces ? bytes - k * piece : piece;
      advise_whole_pages(start + k * piece, length, MADV_DONTNEED);
    }
  };
  start_helpers(helpers, pieces - 1, return_pieces);
  return_pieces();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace occ
