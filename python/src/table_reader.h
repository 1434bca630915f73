// Reading occgen's table file: one line per occupancy vector, each entry in a field of five
// characters right-justified ("(I5)"), then one blank and the line end; after the last vector
// one empty line ends the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace table_reader {

// A table read from a file, one vector per row, rows x cols entries row by row.
struct Table {
  std::unique_ptr<std::int32_t[]> entries;
  std::int64_t rows = 0;
  std::int32_t cols = 0;
};

// Reads the table in the file at `path`. An empty file is the table of no vectors (0 x 0).
// Throws std::system_error (with the errno of the failure) when the file cannot be opened,
// mapped or read, std::invalid_argument naming the first bad line (1-based) and what is wrong
// with it when the file is not such a table: a field of asterisks (a count of 100000 or more,
// too wide for its field), a field that is not a whole number right-justified in five
// characters, a line of a different length from the first or without its closing blank, a
// file cut short (in a line, or before the empty line that ends it), text after that empty
// line; and std::bad_alloc when the table cannot be stored.
Table read_table(const std::string& path);

}  // namespace table_reader
