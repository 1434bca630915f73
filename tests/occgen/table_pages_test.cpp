// Providing a table's pages while it is written, and giving them back: the data inside and
// around the table is what it would be without either.
#include "occgen/table_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::int32_t guard = 0x5eed;

// Guard elements around a table that starts and ends inside pages shared with them.
struct GuardedTable {
  static constexpr std::int64_t before = 1031;
  static constexpr std::int64_t after = 2053;

  explicit GuardedTable(std::int64_t elements)
      : storage(static_cast<std::size_t>(before + elements + after), guard), elements(elements) {}

  std::int32_t* table() { return storage.data() + before; }
  std::int64_t bytes() const { return elements * std::int64_t{sizeof(std::int32_t)}; }

  void expect_guards_intact() const {
    for (std::int64_t p = 0; p < before; ++p) ASSERT_EQ(storage[p], guard) << "before, " << p;
    for (std::int64_t p = before + elements; p < before + elements + after; ++p)
      ASSERT_EQ(storage[p], guard) << "after, " << p;
  }

  std::vector<std::int32_t> storage;
  std::int64_t elements;
};

TEST(TablePages, PopulationLeavesWhatTheWriterWritesAlongEveryStrand) {
  // One strand, twelve, and a million strands narrower than a page (the columns of a table
  // of few rows), which are banded as the one long strand they make together.
  for (const std::int32_t strands : {1, 12, 1 << 20}) {
    SCOPED_TRACE(std::to_string(strands) + " strands");
    const std::int64_t per_strand = (std::int64_t{24} << 20) / 4 / strands + 7;
    GuardedTable table(per_strand * strands);
    {
      const table_pages::PageHelpers population(
          {table.table(), per_strand * std::int64_t{sizeof(std::int32_t)}, strands},
          table_pages::PageRequest::provide);
      // Written front to back along every strand at once, as the enumeration writes.
      for (std::int64_t i = 0; i < per_strand; ++i)
        for (std::int32_t s = 0; s < strands; ++s)
          table.table()[s * per_strand + i] = static_cast<std::int32_t>(i + s);
    }
    for (std::int64_t i = 0; i < per_strand; ++i)
      for (std::int32_t s = 0; s < strands; ++s)
        ASSERT_EQ(table.table()[s * per_strand + i], i + s) << "strand " << s << ", " << i;
    table.expect_guards_intact();
  }
}

TEST(TablePages, ReturningPagesKeepsEverythingAroundTheStorage) {
  for (const std::int64_t elements : {std::int64_t{1000}, (std::int64_t{24} << 20) / 4 + 5}) {
    SCOPED_TRACE(std::to_string(elements) + " elements");
    GuardedTable table(elements);
    for (std::int64_t p = 0; p < elements; ++p) table.table()[p] = 1;
    table_pages::return_pages(table.table(), table.bytes());
    table.expect_guards_intact();
  }
}

}  // namespace
