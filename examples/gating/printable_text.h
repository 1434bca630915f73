// Names as the table's header and the run log show them: always on one line.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace simulation {

// `text` with every byte that could break or hide a line spelled out: a backslash as \\, a line
// feed, carriage return and tab as \n, \r and \t, any other control character as \xHH. Bytes
// from 0x80 on (the UTF-8 of names in other scripts) are kept as they are.
inline std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace simulation
