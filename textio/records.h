// List-directed records: items converted by a fixed rule for their kind, laid out
// automatically.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

namespace textio {

// One item of a list-directed write: a text at its full length, or a 32-bit integer.
class ListItem {
 public:
  ListItem(std::string_view text) : text_(text), is_text_(true) {}
  ListItem(const char* text) : text_(text), is_text_(true) {}
  ListItem(const std::string& text) : text_(text), is_text_(true) {}
  ListItem(std::int32_t value) : value_(value), is_text_(false) {}

  bool is_text() const { return is_text_; }
  std::string_view text() const { return text_; }
  std::int32_t value() const { return value_; }

 private:
  std::string_view text_;
  std::int32_t value_ = 0;
  bool is_text_;
};

// One list-directed write statement on `unit`. Every record begins with one blank; integers
// take 12-character fields, texts their own length, adjacent texts are joined and other items
// are separated by one blank, and a piece that would make a record reach 80 characters starts
// a new record. With no items the statement writes an empty record (one blank). It continues
// a line left open by non-advancing writes on the unit. A free unit or a failed write ends the
// run with a fatal report.
void write_list(std::int32_t unit, std::initializer_list<ListItem> items = {},
                const std::source_location& where = std::source_location::current());

}  // namespace textio
