/*
 * Builds the reports of fatal errors and ends the process with status 127. Each fail_on function
 * composes its text in a ReportText, a fixed buffer that passes its content to standard error when
 * more text arrives than it can hold, then sends the rest and calls end_fatally, which does not
 * return. Platform error numbers are worded by strerror, the others by layer_error_message.
 */
#include "textio/detail/reports.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "textio/detail/errors.h"
#include "textio/detail/unfinished_files.h"

namespace textio::detail {

namespace {

void write_file_line(ReportText& report, const FileLine& file_line) {
  switch (file_line.kind) {
    case FileLine::Kind::none: return;
    case FileLine::Kind::connection:
      report << " File name = " << file_line.name << "    formatted, "
             << "sequential access  "
             << " record = " << file_line.record << '\n';
      return;
    case FileLine::Kind::open_name: report << " File name = " << file_line.name << '\n'; return;
  }
}

void write_source_line(ReportText& report, const std::source_location& where) {
  report << " In source file " << std::string_view(where.file_name()) << ',' << " at line number "
         << std::int64_t{where.line()} << '\n';
}

// The start of the line of a layer error: tag, number and statement; what was transferred
// and the message follow.
void write_layer_error_head(ReportText& report, int number, std::string_view statement) {
  report << report_tag << "-F-" << std::int32_t{number} << '/' << statement << '/';
}

}  // namespace

ReportText& ReportText::operator<<(std::string_view text) {
  while (!text.empty()) {
    // A full buffer is sent only when more text follows, so one filled exactly waits for the next
    // piece or for send(). With 10 bytes free, a text of 25 puts in 10, sends, and goes on with
    // the other 15.
    if (length_ == capacity) send();
    const std::size_t piece = std::min(text.size(), capacity - length_);
    std::memcpy(text_ + length_, text.data(), piece);
    length_ += piece;
    text.remove_prefix(piece);
  }
  return *this;
}

ReportText& ReportText::operator<<(char character) {
  return *this << std::string_view(&character, 1);
}

ReportText& ReportText::operator<<(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters and the terminating null.
  char digits[24];
  const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  return *this << std::string_view(digits, static_cast<std::size_t>(length));
}

void ReportText::send() {
  write_to_standard_error(std::string_view(text_, length_));
  length_ = 0;
}

void write_to_standard_error(std::string_view text) {
  // The bytes below bypass stdio, so text still buffered in stderr has to go out first to keep its
  // place before them.
  std::fflush(stderr);
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // standard error itself is gone: nowhere left to report
    // A write may take only part of the text; the loop goes on with what is left.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// _exit runs no destructors or exit handlers and flushes no stream, so the unfinished files are
// removed and stdout is flushed by hand first.
void end_fatally() {
  remove_unfinished_files();
  std::fflush(stdout);
  ::_exit(127);
}

void fail_on_unit(int number, std::string_view statement, std::int32_t unit,
                  const FileLine& file_line, const std::source_location& where) {
  ReportText report;
  // A platform error takes two lines, the platform's own text and then the statement with its unit
  // and number; a layer error puts all of this in one.
  if (is_platform_error(number)) {
    report << report_tag << "/stdio"
           << ": " << std::string_view(std::strerror(number)) << '\n';
    report << report_tag << "-F-/" << statement << "/unit=" << unit << '/'
           << "error code returned by host stdio"
           << " - " << std::int32_t{number} << ".\n";
  } else {
    write_layer_error_head(report, number, statement);
    report << "unit=" << unit << '/' << layer_error_message(number) << ".\n";
  }
  write_file_line(report, file_line);
  write_source_line(report, where);
  // Needed before end_fatally, since the process ends there with whatever is still in the buffer.
  report.send();
  end_fatally();
}

void fail_on_internal_file(int number, std::string_view statement,
                           const std::source_location& where) {
  ReportText report;
  write_layer_error_head(report, number, statement);
  report << "internal file/" << layer_error_message(number) << ".\n";
  write_source_line(report, where);
  report.send();
  end_fatally();
}

void fail_on_format_text(std::string_view format_text, const std::source_location& where) {
  ReportText report;
  write_layer_error_head(report, error_invalid_format, statement_name::format);
  report << "format text=" << format_text << '/' << layer_error_message(error_invalid_format)
         << ".\n";
  write_source_line(report, where);
  report.send();
  end_fatally();
}

}  // namespace textio::detail
