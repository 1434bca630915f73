// occgen's table file read at memory speed: the file is mapped, and each five-character field
// is checked and converted as one 64-bit word.
#include "table_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace table_reader {

namespace {

constexpr std::int32_t field_width = 5;

[[noreturn]] void fail_system(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

[[noreturn]] void refuse(std::int64_t line, const std::string& reason) {
  throw std::invalid_argument("line " + std::to_string(line) + ": " + reason);
}

// The file's bytes, mapped read-only for as long as this lives.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail_system("cannot open", path);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      fail_system("cannot inspect", path);
    }
    if (!S_ISREG(status.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      fail_system("not a regular file:", path);
    }
    size_ = static_cast<std::size_t>(status.st_size);
    if (size_ > 0) {
      void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (mapped == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        errno = error;
        fail_system("cannot map", path);
      }
      data_ = static_cast<const char*>(mapped);
      ::madvise(mapped, size_, MADV_SEQUENTIAL);
    }
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }

  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// The field as a count when it is blanks followed by one to five digits, the way "(I5)" writes
// every count from 0 to 99999; -1 otherwise. It reads 8 bytes from `field` on, of which the 3
// after the field are ignored.
inline std::int32_t plain_count(const char* field) {
  constexpr std::uint64_t five_bytes = 0xFF'FFFF'FFFFull;
  constexpr std::uint64_t high_bits = 0x80'8080'8080ull;
  constexpr std::uint64_t low_bits = 0x7F'7F7F'7F7Full;
  std::uint64_t word;
  std::memcpy(&word, field, sizeof word);
  // Byte by byte (the first character in the lowest byte): digits become 0 to 9, blanks 0x10.
  const std::uint64_t t = (word & five_bytes) ^ 0x30'3030'3030ull;
  // High bit of each byte that is not 0 to 9, and of each byte that is 0x10, with no carry
  // from one byte into the next.
  const std::uint64_t not_digit = (((t & low_bits) + 0x76'7676'7676ull) | t) & high_bits;
  const std::uint64_t x = t ^ 0x10'1010'1010ull;
  const std::uint64_t blank = ~(((x & low_bits) + low_bits) | x | low_bits) & high_bits;
  const std::uint64_t digit = ~not_digit & high_bits;
  // Every byte a digit or a blank, at least one digit, and the blanks before the digits.
  if ((not_digit & ~blank) != 0 || digit == 0 || blank >= (digit & (~digit + 1))) return -1;
  // The digits' values, the blanks as leading zeros, moved up to the last five bytes of an
  // eight-digit number, and combined in three multiplications.
  std::uint64_t value = (t & ~((blank >> 7) * 0xFF)) << 24;
  value = value * 10 + (value >> 8);
  value = (((value & 0x0000'00FF'0000'00FFull) * 0x000F'4240'0000'0064ull) +
           (((value >> 16) & 0x0000'00FF'0000'00FFull) * 0x0000'2710'0000'0001ull)) >>
          32;
  return static_cast<std::int32_t>(value);
}

// Any field that "(I5)" writes, negative counts included; a bad field refuses its line.
std::int32_t field_value(std::string_view field, std::int64_t line, std::int32_t index) {
  const std::string where =
      "field " + std::to_string(index + 1) + " ('" + std::string(field) + "')";
  if (field.find_first_not_of('*') == std::string_view::npos)
    refuse(line, where + " holds a count of 100000 or more, too wide for its " +
                     std::to_string(field_width) + " characters");
  std::size_t at = field.find_first_not_of(' ');
  bool negative = false;
  if (at != std::string_view::npos && field[at] == '-') {
    negative = true;
    ++at;
  }
  if (at >= field.size())
    refuse(line, where + " is not a whole number right-justified in its " +
                     std::to_string(field_width) + " characters");
  std::int32_t value = 0;
  for (; at < field.size(); ++at) {
    if (field[at] < '0' || field[at] > '9')
      refuse(line, where + " is not a whole number right-justified in its " +
                       std::to_string(field_width) + " characters");
    value = value * 10 + (field[at] - '0');
  }
  return negative ? -value : value;
}

// The number of fields of a table whose lines are `length` characters long before their line
// end; refuses the first line when it cannot be a line of the table.
std::int32_t fields_of(std::string_view first_line) {
  const std::size_t length = first_line.size();
  if (length < field_width + 1 || (length - 1) % field_width != 0 || first_line.back() != ' ')
    refuse(1, "a line of the table holds fields of " + std::to_string(field_width) +
                  " characters, then one blank; this one has " + std::to_string(length) +
                  " characters");
  if ((length - 1) / field_width > static_cast<std::size_t>(INT32_MAX))
    refuse(1, "the line holds more fields than a table has states");
  return static_cast<std::int32_t>((length - 1) / field_width);
}

}  // namespace

Table read_table(const std::string& path) {
  const MappedFile file(path);
  const std::string_view bytes = file.bytes();
  Table table;
  if (bytes.empty()) return table;
  const std::size_t first_end = bytes.find('\n');
  if (first_end == std::string_view::npos) refuse(1, "the file ends inside its first line");
  if (first_end == 0) {
    if (bytes.size() > 1) refuse(2, "text after the empty line that ends the table");
    refuse(1, "an empty line where the first vector should be");
  }
  const std::int32_t cols = fields_of(bytes.substr(0, first_end));
  const std::size_t line_bytes = first_end + 1;
  const std::int64_t most_rows = static_cast<std::int64_t>(bytes.size() / line_bytes);
  table.cols = cols;
  table.entries.reset(new std::int32_t[static_cast<std::size_t>(most_rows) * cols]);

  const char* const end = bytes.data() + bytes.size();
  const char* line = bytes.data();
  std::int32_t* out = table.entries.get();
  std::int64_t number = 1;  // of the line at `line`
  for (;; ++number, line += line_bytes) {
    if (line == end) refuse(number, "the file ends without the empty line that ends the table");
    if (*line == '\n') {
      if (line + 1 != end) refuse(number + 1, "text after the empty line that ends the table");
      break;
    }
    const auto left = static_cast<std::size_t>(end - line);
    if (left < line_bytes) refuse(number, "the file ends inside this line");
    if (line[line_bytes - 1] != '\n' || line[line_bytes - 2] != ' ') {
      const std::size_t length = std::string_view(line, left).find('\n');
      if (length == std::string_view::npos) refuse(number, "the file ends inside this line");
      refuse(number, "the line has " + std::to_string(length) +
                         " characters; a line of this table has " + std::to_string(cols) +
                         " fields of " + std::to_string(field_width) +
                         " characters and one blank, as line 1 does");
    }
    // Each field's word reaches 3 bytes past it: past the last field, the blank, the line end
    // and the next line's first byte, which the empty line that ends the table provides.
    const bool words_fit = left >= line_bytes + 1;
    for (std::int32_t j = 0; j < cols; ++j) {
      const char* field = line + std::int64_t{j} * field_width;
      const std::int32_t plain = words_fit ? plain_count(field) : -1;
      *out++ = plain >= 0 ? plain : field_value({field, field_width}, number, j);
    }
  }
  table.rows = number - 1;
  return table;
}

}  // namespace table_reader
