// Reading occgen's table file: one line per occupancy vector, each entry in a field of five
// characters right-justified ("(I5)"), then one blank and the line end; after the last vector
// one empty line ends the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace table_reader {

// occgen's table file, mapped for reading.
class TableFile {
 public:
  // Maps the file at `path` and reads the length of its lines from the first. Throws
  // std::system_error (with the errno of the failure) when the file cannot be opened or
  // mapped or is not a regular file, and std::invalid_argument naming line 1 when it cannot
  // be the first line of a table.
  explicit TableFile(const std::string& path);

  // The vectors and states of the table, when the file is whole; an empty file is the table
  // of no vectors (0 x 0).
  std::int64_t rows() const { return rows_; }
  std::int32_t cols() const { return cols_; }

  // Reads the table into `out`, rows() x cols() entries row by row. Throws
  // std::invalid_argument naming the first bad line (1-based) and what is wrong with it when
  // the file is not such a table: a field of asterisks (a count of 100000 or more, too wide
  // for its field), a field that is not a whole number right-justified in five characters, a
  // line of a different length from the first or without its closing blank, a file cut short
  // (in a line, or before the empty line that ends it), text after that empty line.
  void read_into(std::int32_t* out) const;

 private:
  // The file's bytes, mapped read-only for as long as this lives.
  class Mapping {
   public:
    explicit Mapping(const std::string& path);
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

   private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
  };

  Mapping mapping_;
  std::size_t line_bytes_ = 0;  // of each line with its line end
  std::int64_t rows_ = 0;
  std::int32_t cols_ = 0;
};

}  // namespace table_reader
