// Fuzz target: the internal read of one integer with an Iw descriptor over arbitrary texts.
// The first input byte gives the width, w = 1 + byte; the rest is the record text. Oracle:
// the read either returns the value that a plain reading of the field (below) finds, or, when
// that reading finds no integer of the 32-bit range, ends the run with the fatal report of
// error 231 and status 127.
//
// The layer ends a fatal run with _exit(127). This target defines _exit itself: while a read
// is under way the call returns to the target instead, so that the fatal end becomes an
// outcome the oracle can look at; at any other time it ends the process as usual.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "fuzz/oracle.h"
#include "textio/internal_read.h"

namespace {

std::jmp_buf* fatal_end_landing = nullptr;

constexpr int fatal_status = 127;
constexpr std::string_view conversion_error_report =
    "TEXTIO-F-231/formatted read/internal file/error on data conversion.\n";

// The field as a person would read it: the first w characters, up to a comma; blanks first;
// one sign; then digits, with blanks anywhere among them ignored. No value for any other
// character or for a number outside -2147483648..2147483647.
std::optional<std::int32_t> plain_reading(std::string_view record, std::size_t width) {
  const std::string_view field = record.substr(0, width);
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  std::string digits;
  for (; at < field.size() && field[at] != ','; ++at) {
    if (field[at] == ' ') continue;
    if (field[at] < '0' || field[at] > '9') return std::nullopt;
    if (field[at] != '0' || !digits.empty()) digits += field[at];
  }
  if (digits.size() > 10) return std::nullopt;
  const long long magnitude = digits.empty() ? 0 : std::stoll(digits);
  const long long value = negative ? -magnitude : magnitude;
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Standard error of the read, collected through a pipe while the read runs.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    if (::pipe2(pipe_, O_NONBLOCK) != 0) std::abort();
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(pipe_[1], STDERR_FILENO);
  }
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  ~CapturedStandardError() {
    restore();
    ::close(pipe_[0]);
  }

  std::string text() {
    restore();
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipe_[0], chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<std::size_t>(got));
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(pipe_[1]);
    saved_ = -1;
  }

  int pipe_[2];
  int saved_ = -1;
};

struct ReadOutcome {
  std::optional<std::int32_t> value;  // none when the run ended fatally
  int exit_status = 0;
  std::string standard_error;
};

ReadOutcome read_with_layer(std::string_view record, const std::string& format_text) {
  ReadOutcome outcome;
  CapturedStandardError captured;
  std::jmp_buf landing;
  // Only plain values cross the jump: the layer's frames below hold no object to destroy.
  const int status = setjmp(landing);
  if (status == 0) {
    fatal_end_landing = &landing;
    outcome.value = textio::read_internal_int(record, format_text);
  } else {
    outcome.exit_status = status;
  }
  fatal_end_landing = nullptr;
  outcome.standard_error = captured.text();
  return outcome;
}

}  // namespace

extern "C" void _exit(int status) {
  if (fatal_end_landing != nullptr) std::longjmp(*fatal_end_landing, status == 0 ? -1 : status);
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t width = 1 + std::size_t{data[0]};
  const std::string_view record(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string format_text = "(I" + std::to_string(width) + ")";

  const std::optional<std::int32_t> expected = plain_reading(record, width);
  const ReadOutcome outcome = read_with_layer(record, format_text);
  const std::string shown = format_text + " '" + std::string(record.substr(0, width)) + "'";
  if (expected) {
    fuzz::require(outcome.value.has_value(), "a valid field is read without a fatal end",
                  shown + "\n  " + outcome.standard_error);
    fuzz::require(*outcome.value == *expected, "the read agrees with the plain reading",
                  shown + " read " + std::to_string(*outcome.value) + ", expected " +
                      std::to_string(*expected));
    fuzz::require(outcome.standard_error.empty(), "a valid read writes nothing", shown);
  } else {
    fuzz::require(!outcome.value && outcome.exit_status == fatal_status,
                  "an invalid field ends the run with status 127", shown);
    fuzz::require(outcome.standard_error.starts_with(conversion_error_report),
                  "an invalid field is reported as error 231",
                  shown + "\n  " + outcome.standard_error);
  }
  return 0;
}
