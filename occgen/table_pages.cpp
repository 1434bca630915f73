// Backing a large table with memory while it is written, and giving that memory back.
#include "occgen/table_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>

namespace table_pages {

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

std::uintptr_t page_size() {
  static const auto size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::uintptr_t page_down(std::uintptr_t address) { return address & ~(page_size() - 1); }
std::uintptr_t page_up(std::uintptr_t address) { return page_down(address + page_size() - 1); }

int advice_for(PageRequest request) {
  return request == PageRequest::provide ? populate_advice : MADV_DONTNEED;
}

// The bytes of each strand that one band covers: about band_target over all strands, and a
// page at least.
std::int64_t band_share_of_strand(const TableStrands& table) {
  return std::max<std::int64_t>(static_cast<std::int64_t>(page_size()),
                                band_target / table.strands);
}

// The strands follow each other in storage, so when a band would take every strand whole,
// the table is one long strand: banding it then spreads the request over the helpers, where
// strand by strand (a table of one row has a strand of one element per state, up to 2^31 of
// them) it would cost one step per strand on a single processor.
TableStrands banded_as(const TableStrands& table) {
  if (band_share_of_strand(table) < table.strand_bytes) return table;
  return {table.storage, table.strand_bytes * table.strands, 1};
}

}  // namespace

PageHelpers::PageHelpers(const TableStrands& table, PageRequest request) noexcept
    : table_(banded_as(table)), advice_(advice_for(request)) {
  if (table_.strand_bytes * table_.strands < smallest_handled) return;
  band_bytes_ = band_share_of_strand(table_);
  bands_ = (table_.strand_bytes + band_bytes_ - 1) / band_bytes_;
  const unsigned processors = std::clamp(std::thread::hardware_concurrency(), 1u, most_processors);
  try {
    helpers_.reserve(processors - 1);
    while (helpers_.size() + 1 < processors) helpers_.emplace_back([this] { take_part(); });
  } catch (const std::exception&) {
    // std::system_error from a thread, std::bad_alloc from the list: fewer helpers.
  }
}

PageHelpers::~PageHelpers() {
  for (std::thread& helper : helpers_) helper.join();
}

void PageHelpers::take_part() noexcept {
  for (std::int64_t band = next_band_++; band < bands_; band = next_band_++) request_band(band);
}

// The band's share of each strand, on page bounds: consecutive bands tile the whole pages
// of the strand, and the pages a strand shares with data beyond it are left alone.
void PageHelpers::request_band(std::int64_t band) const noexcept {
  const auto offset = static_cast<std::uintptr_t>(band * band_bytes_);
  const auto length = static_cast<std::uintptr_t>(band_bytes_);
  const auto strand_bytes = static_cast<std::uintptr_t>(table_.strand_bytes);
  for (std::int32_t strand = 0; strand < table_.strands; ++strand) {
    const auto start = reinterpret_cast<std::uintptr_t>(table_.storage) +
                       static_cast<std::uintptr_t>(strand) * strand_bytes;
    const std::uintptr_t first = page_up(start + offset);
    const std::uintptr_t last =
        std::min(page_up(start + offset + length), page_down(start + strand_bytes));
    // A kernel without the advice refuses it, and nothing changes.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, advice_);
  }
}

void return_pages(void* storage, std::int64_t bytes) noexcept {
  PageHelpers helpers({storage, bytes, 1}, PageRequest::give_back);
  helpers.take_part();
}

std::unique_ptr<math_utility::TableWriteHelper> provide_pages_while_written(
    const TableStrands& table) noexcept {
  return std::unique_ptr<math_utility::TableWriteHelper>(
      new (std::nothrow) PageHelpers(table, PageRequest::provide));
}

}  // namespace table_pages
