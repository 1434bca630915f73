// occgen's table file read at memory speed: the file comes in by pread, about a megabyte of
// whole lines at a time, the fields of each line are checked up to 12 at a time from the
// classes of their bytes, and converted with a few multiplications each (four at a time with
// SSSE3); a line that is not plain counts is read field by field, to refuse it with its reason
// or to read its negative counts.
#include "table_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <tmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace table_reader {

namespace {

constexpr std::int32_t field_width = 5;
// The bytes of whole lines that one read brings in (one line at least).
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
// The bytes that the search for a line end reads at a time.
constexpr std::size_t search_bytes = std::size_t{1} << 16;

[[noreturn]] void fail_system(const std::string& what, const std::string& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

[[noreturn]] void refuse(std::int64_t line, const std::string& reason) {
  throw std::invalid_argument("line " + std::to_string(line) + ": " + reason);
}

// Fields checked together: 12 fields of 5 characters, 60 of the 64 bytes that one pass reads.
constexpr std::int32_t fields_per_pass = 12;
constexpr std::int32_t pass_bytes = 64;

// One bit per byte of the `length` (at most 64) from `bytes` on, and of the rest of their
// 16-byte parts: the digits, and the blanks.
struct ByteClasses {
  std::uint64_t digits = 0;
  std::uint64_t blanks = 0;
};

inline ByteClasses classes_of(const char* bytes, std::int32_t length) {
  ByteClasses classes;
  const __m128i below_zero = _mm_set1_epi8(static_cast<char>('0' ^ 0x80));
  const __m128i ten_above = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i blank = _mm_set1_epi8(' ');
  for (int part = 0; part < (length + 15) / 16; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    // c - '0' below 10 as an unsigned byte, compared as signed bytes offset by 128.
    const __m128i digit = _mm_cmplt_epi8(_mm_sub_epi8(v, below_zero), ten_above);
    const auto shift = static_cast<unsigned>(16 * part);
    classes.digits |= std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(digit))) << shift;
    classes.blanks |=
        std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
        << shift;
  }
  return classes;
}

// Bits 0, 5, 10, ... (`offset` = 0) or 4, 9, 14, ... (`offset` = 4) of the first `fields` fields.
constexpr std::uint64_t field_bits(std::int32_t fields, std::int32_t offset) {
  std::uint64_t bits = 0;
  for (std::int32_t f = 0; f < fields; ++f) bits |= std::uint64_t{1} << (f * field_width + offset);
  return bits;
}

constexpr std::uint64_t all_starts = field_bits(fields_per_pass, 0);
constexpr std::uint64_t all_ends = field_bits(fields_per_pass, field_width - 1);

// True when the `fields` fields from `bytes` on are each blanks followed by one to five
// digits, the way "(I5)" writes every count from 0 to 99999: every byte a digit or a blank,
// the last of each field a digit, and no blank after a digit within a field.
inline bool plain_fields(const char* bytes, std::int32_t fields) {
  const ByteClasses classes = classes_of(bytes, fields * field_width);
  const std::uint64_t inside = (std::uint64_t{1} << (fields * field_width)) - 1;
  const std::uint64_t other = ~(classes.digits | classes.blanks) & inside;
  const std::uint64_t blank_after_digit = (classes.digits << 1) & classes.blanks & ~all_starts;
  return (other | (blank_after_digit & inside) | (all_ends & inside & ~classes.digits)) == 0;
}

// The count of a field checked by plain_fields: the low half of each character is its digit,
// and 0 for a blank (0x20), so the blanks become leading zeros. Moved up to the last five
// bytes of an eight-digit number, the digits combine in three multiplications. It reads 8
// bytes from `field` on.
inline std::int32_t plain_count(const char* field) {
  std::uint64_t word;
  std::memcpy(&word, field, sizeof word);
  std::uint64_t value = (word & 0x0F'0F0F'0F0Full) << 24;
  value = value * 10 + (value >> 8);
  value = (((value & 0x0000'00FF'0000'00FFull) * 0x000F'4240'0000'0064ull) +
           (((value >> 16) & 0x0000'00FF'0000'00FFull) * 0x0000'2710'0000'0001ull)) >>
          32;
  return static_cast<std::int32_t>(value);
}

// Four fields checked by plain_fields, from `fields` on, into `out`, with SSSE3: each pair of
// fields is spread over two 8-byte lanes as the last five bytes of an eight-digit number, and
// the digits combine in pairs (x 10), fours (x 100) and with the first (x 10000).
[[gnu::target("ssse3")]] inline void four_plain_counts(const char* fields, std::int32_t* out) {
  const __m128i lanes = _mm_setr_epi8(-1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, 5, 6, 7, 8, 9);
  const __m128i low_half = _mm_set1_epi8(0x0F);
  const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
  const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
  const __m128i ten_thousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
  __m128i halves[2];
  for (int pair = 0; pair < 2; ++pair) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(fields + 2 * pair * field_width));
    const __m128i digits = _mm_and_si128(_mm_shuffle_epi8(bytes, lanes), low_half);
    halves[pair] = _mm_madd_epi16(_mm_maddubs_epi16(digits, tens), hundreds);
  }
  // Each field is now (first digit, the other four as a number), which fit 16 bits.
  const __m128i values = _mm_madd_epi16(_mm_packs_epi32(halves[0], halves[1]), ten_thousands);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
}

// The bytes that a pass reads from its first field on: its byte classes, and the last pair of
// fields that four_plain_counts loads.
constexpr std::int32_t pass_reach = std::max(pass_bytes, (fields_per_pass - 2) * field_width + 16);

// The line's `cols` fields into `out` when all are plain counts; false otherwise, with part
// of `out` written. Reads up to pass_reach bytes from each pass's first field on.
template <bool with_ssse3>
bool plain_line(const char* line, std::int32_t cols, std::int32_t* out) {
  for (std::int32_t first = 0; first < cols; first += fields_per_pass) {
    const char* pass = line + std::int64_t{first} * field_width;
    const std::int32_t fields = std::min(fields_per_pass, cols - first);
    if (!plain_fields(pass, fields)) return false;
    std::int32_t j = 0;
    if constexpr (with_ssse3) {
      for (; j + 4 <= fields; j += 4) four_plain_counts(pass + j * field_width, out + first + j);
    }
    for (; j < fields; ++j) out[first + j] = plain_count(pass + j * field_width);
  }
  return true;
}

// The SSSE3 form with everything inlined into it, as its callees share its target.
[[gnu::target("ssse3"), gnu::flatten]] bool plain_line_ssse3(const char* line, std::int32_t cols,
                                                             std::int32_t* out) {
  return plain_line<true>(line, cols, out);
}

using LineReader = bool (*)(const char*, std::int32_t, std::int32_t*);

LineReader fastest_line_reader() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? plain_line_ssse3 : plain_line<false>;
}

// Any field that "(I5)" writes, negative counts included; a bad field refuses its line.
[[gnu::cold, gnu::noinline]] std::int32_t field_value(std::string_view field, std::int64_t line,
                                                      std::int32_t index) {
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

// `path`, unless it holds a NUL byte: the system would read the name only up to it, and open
// another file.
const std::string& name_without_nul(const std::string& path) {
  const std::size_t nul = path.find('\0');
  if (nul != std::string::npos)
    throw std::invalid_argument("the file name holds a NUL byte (character " +
                                std::to_string(nul + 1) + "), which no file name can hold");
  return path;
}

}  // namespace

TableFile::Descriptor::Descriptor(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) fail_system("cannot open", path);
}

TableFile::Descriptor::~Descriptor() { ::close(fd_); }

TableFile::TableFile(const std::string& path) : path_(name_without_nul(path)), file_(path_) {
  if (::fstat(file_.get(), &opened_) != 0) fail_system("cannot inspect", path_);
  if (!S_ISREG(opened_.st_mode)) {
    errno = EINVAL;
    fail_system("not a regular file:", path_);
  }
  size_ = static_cast<std::size_t>(opened_.st_size);
  if (size_ == 0) return;
  const std::size_t first_length = line_length_at(0);
  if (first_length == size_) refuse(1, "the file ends inside its first line");
  if (first_length == 0) {
    if (size_ > 1) refuse(2, "text after the empty line that ends the table");
    refuse(1, "an empty line where the first vector should be");
  }
  std::string first_line(first_length, '\0');
  read_exactly(first_line.data(), first_length, 0);
  cols_ = fields_of(first_line);
  line_bytes_ = first_length + 1;
  // A whole file is rows lines and the empty line.
  rows_ = static_cast<std::int64_t>(size_ / line_bytes_);
}

void TableFile::read_exactly(char* bytes, std::size_t count, std::size_t offset) const {
  while (count > 0) {
    const ssize_t got = ::pread(file_.get(), bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail_system("cannot read", path_);
    if (got == 0) refuse_changed();
    bytes += got;
    count -= static_cast<std::size_t>(got);
    offset += static_cast<std::size_t>(got);
  }
}

std::size_t TableFile::line_length_at(std::size_t offset) const {
  std::vector<char> bytes(search_bytes);
  for (std::size_t at = offset; at < size_;) {
    const std::size_t count = std::min(search_bytes, size_ - at);
    read_exactly(bytes.data(), count, at);
    const std::string_view part(bytes.data(), count);
    if (const std::size_t end = part.find('\n'); end != std::string_view::npos)
      return at + end - offset;
    at += count;
  }
  return size_ - offset;
}

void TableFile::check_unchanged() const {
  struct stat now {};
  if (::fstat(file_.get(), &now) != 0) fail_system("cannot inspect", path_);
  if (now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec)
    refuse_changed();
}

void TableFile::refuse_changed() const {
  throw std::invalid_argument("the file " + path_ +
                              " changed while it was read (it was shortened or written to); "
                              "read it again once it is whole");
}

void TableFile::read_into(std::int32_t* out) const {
  if (size_ == 0) return;
  const std::size_t line_bytes = line_bytes_;
  const std::int32_t cols = cols_;
  const std::size_t chunk_lines = std::max<std::size_t>(1, chunk_bytes / line_bytes);
  // A pass reads up to pass_reach bytes from its first field on, past the line's end: the
  // buffer holds that many more bytes after the lines, so every line takes the fast way.
  std::vector<char> buffer(chunk_lines * line_bytes + pass_reach);
  static const LineReader read_line = fastest_line_reader();
  std::int64_t number = 1;  // of the line at `line`
  for (std::size_t offset = 0;; offset += chunk_lines * line_bytes) {
    // Every read but the last brings whole lines.
    const std::size_t count = std::min(chunk_lines * line_bytes, size_ - offset);
    read_exactly(buffer.data(), count, offset);
    const bool at_file_end = offset + count == size_;
    const char* const end = buffer.data() + count;
    for (const char* line = buffer.data();; ++number, line += line_bytes) {
      if (line == end) {
        if (at_file_end)
          refuse(number, "the file ends without the empty line that ends the table");
        break;
      }
      if (*line == '\n') {
        if (line + 1 != end || !at_file_end)
          refuse(number + 1, "text after the empty line that ends the table");
        // Only a whole file reaches its empty line, after exactly rows() lines.
        check_unchanged();
        return;
      }
      if (static_cast<std::size_t>(end - line) < line_bytes)
        refuse(number, "the file ends inside this line");
      if (line[line_bytes - 1] != '\n' || line[line_bytes - 2] != ' ')
        refuse_line_length(number, offset + static_cast<std::size_t>(line - buffer.data()));
      if (!read_line(line, cols, out)) {
        for (std::int32_t j = 0; j < cols; ++j)
          out[j] = field_value({line + std::int64_t{j} * field_width, field_width}, number, j);
      }
      out += cols;
    }
  }
}

void TableFile::refuse_line_length(std::int64_t number, std::size_t offset) const {
  const std::size_t length = line_length_at(offset);
  if (offset + length == size_) refuse(number, "the file ends inside this line");
  refuse(number, "the line has " + std::to_string(length) +
                     " characters; a line of this table has " + std::to_string(cols_) +
                     " fields of " + std::to_string(field_width) +
                     " characters and one blank, as line 1 does");
}

}  // namespace table_reader
