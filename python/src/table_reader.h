// Reading occgen's table file: one line per occupancy vector, each entry in a field of five
// characters right-justified ("(I5)"), then one blank and the line end; after the last vector
// one empty line ends the file.
//
// The file is read with pread into a buffer of a few lines at a time, never mapped: a file that
// another process shrinks or rewrites while it is read gives an error naming it, not a signal
// that ends the process.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace table_reader {

// occgen's table file, mapped for reading.
class TableFile {
 public:
  // Opens the file at `path` and reads the length of its lines from the first. Throws
  // std::invalid_argument when `path` holds a NUL byte (no file has such a name; the system
  // would read the name only up to it), std::system_error (with the errno of the failure)
  // naming the file when it cannot be opened or read or is not a regular file, and
  // std::invalid_argument naming line 1 when it cannot be the first line of a table.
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
  // (in a line, or before the empty line that ends it), text after that empty line; and
  // std::invalid_argument naming the file when it becomes shorter, or is modified, while it
  // is read (what `out` then holds is not the table). A failure of the read itself is a
  // std::system_error naming the file.
  void read_into(std::int32_t* out) const;

 private:
  // The open file, closed when this ends.
  class Descriptor {
   public:
    explicit Descriptor(const std::string& path);
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }

   private:
    int fd_ = -1;
  };

  // Fills `bytes` from the file's byte `offset` on; refuses a file that ends before.
  void read_exactly(char* bytes, std::size_t count, std::size_t offset) const;
  // The length of the line that starts at the file's byte `offset`, without its line end, or
  // the bytes left in the file when no line end follows.
  std::size_t line_length_at(std::size_t offset) const;
  // Refuses the file when its size or modification time differs from those it had when opened.
  void check_unchanged() const;
  [[noreturn]] void refuse_changed() const;
  // Refuses line `number`, at the file's byte `offset`, whose length is not that of line 1.
  [[noreturn]] void refuse_line_length(std::int64_t number, std::size_t offset) const;

  std::string path_;
  Descriptor file_;
  struct stat opened_ {};  // the file's status when it was opened
  std::size_t size_ = 0;
  std::size_t line_bytes_ = 0;  // of each line with its line end
  std::int64_t rows_ = 0;
  std::int32_t cols_ = 0;
};

}  // namespace table_reader
