// Fatal reports and the fatal end of a run. Reports are composed without the heap (a failed
// allocation may be what is being reported) and reach standard error in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string_view>

namespace textio::detail {

// The word that begins fatal reports and the lines of platform errors.
inline constexpr std::string_view report_tag = "TEXTIO";

// A report for standard error being composed in a fixed buffer. send() writes it in one
// piece; a report longer than the buffer goes out in several.
class ReportText {
 public:
  ReportText() = default;
  ReportText(const ReportText&) = delete;
  ReportText& operator=(const ReportText&) = delete;

  ReportText& operator<<(std::string_view text);
  ReportText& operator<<(char character);
  ReportText& operator<<(std::int64_t value);
  ReportText& operator<<(std::int32_t value) { return *this << std::int64_t{value}; }

  void send();

 private:
  static constexpr std::size_t capacity = 4096;
  char text_[capacity];
  std::size_t length_ = 0;
};

// The file line of a fatal report on a unit.
struct FileLine {
  enum class Kind { none, connection, open_name };
  Kind kind = Kind::none;
  std::string_view name;
  std::int64_t record = 0;
};

// Writes `text` to standard error in one piece, after what the C stream already holds.
void write_to_standard_error(std::string_view text);

// Removes the temporary files of the replacements under way (the files they were to replace
// keep their former content), flushes standard output, so that records written before reach
// the user, then ends the process at once with status 127: no other clean-up, no connection
// closed. A run-end signal that arrives during the removal waits until it is done, then
// takes its course.
[[noreturn]] void end_fatally();

// The fatal report of error `number` (layer or platform) of a statement on `unit`.
[[noreturn]] void fail_on_unit(int number, std::string_view statement, std::int32_t unit,
                               const FileLine& file_line, const std::source_location& where);
// The fatal report of a layer error of the internal read.
[[noreturn]] void fail_on_internal_file(int number, std::string_view statement,
                                        const std::source_location& where);
// The fatal report of a format text that cannot be parsed.
[[noreturn]] void fail_on_format_text(std::string_view format_text,
                                      const std::source_location& where);

}  // namespace textio::detail
