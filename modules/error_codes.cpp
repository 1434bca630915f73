// Status codes, the module-wide texts, and the run log.
#include "modules/error_codes.h"

#include <string>

#include "textio/fixed_text.h"
#include "textio/records.h"
#include "textio/units.h"

namespace error_codes {

// Each log write borrows a unit number for one open, write and close, so the log holds no unit
// between messages. A flag that callers can also set decides whether that open replaces the file
// or appends.
const FileNameText log_file{"log_file.txt"};

FileNameText where2save{"."};
bool is_firsttime_open_logfile = true;
LongText log_string;
LongText error_message;
FileNameText restart_file;
FileNameText hostname;
LongText full_command;

namespace {

constexpr std::int32_t first_log_unit = 10;

// The first write of a run starts the log afresh; later ones add to its end.
textio::OpenOptions log_open_options() {
  if (is_firsttime_open_logfile) {
    // Cleared before the open is attempted; setting it to true again makes the next write replace
    // the log.
    is_firsttime_open_logfile = false;
    return {textio::OpenStatus::replace, textio::OpenAccess::sequential, textio::OpenAction::write};
  }
  return {textio::OpenStatus::unknown, textio::OpenAccess::append, textio::OpenAction::write};
}

}  // namespace

void write2log(std::string_view string_content) {
  const std::int32_t fileid = get_file_id();
  // Built on every call, so a changed where2save applies from the next message. Untrimmed, "."
  // would bring 99 padding blanks into the path before the slash.
  const std::string path =
      std::string(where2save.trimmed()) + "/" + std::string(log_file.trimmed());
  textio::open_unit(fileid, path, log_open_options());
  textio::write_list(fileid, {textio::trim_trailing_blanks(string_content)});
  textio::close_unit(fileid);
}

std::int32_t first_free_unit(std::int32_t from) {
  std::int32_t unit = from;
  // With units 10 and 11 connected, a search from 10 returns 12; numbers that do not exist as
  // units are passed over too.
  for (textio::UnitInquiry inquiry = textio::inquire_unit(unit);
       !(inquiry.exists && !inquiry.connected); inquiry = textio::inquire_unit(unit))
    ++unit;
  return unit;
}

std::int32_t get_file_id() { return first_free_unit(first_log_unit); }

void clean_log() {}

}  // namespace error_codes
