// Fuzz target: list-directed records over arbitrary item sequences, written by write_list to
// a unit connected to a stream in memory. The input is a sequence of items, each introduced
// by one byte: an odd byte is an integer item, its value in the next 4 bytes; an even byte b
// is a text item of the next (b / 2) bytes, at most 127, with line feeds turned into '~'
// (the system's texts hold none, and a line feed inside a text would look like a record end).
// At most 16 items make one statement.
//
// Oracle: every record begins with a blank; the records, each without its leading blank,
// join to the items' texts in order, a blank between two items unless both are texts; no
// piece (an item's text or the blank between items) is split between records; and a record
// holds at most 79 characters unless it holds a single piece that is longer, and a record
// is ended only before a piece that would have made it reach 80 characters.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/oracle.h"
#include "textio/detail/connection.h"
#include "textio/detail/unit_table.h"
#include "textio/records.h"

namespace {

constexpr std::int32_t memory_unit = 99;
constexpr std::size_t max_items = 16;
constexpr std::size_t max_text_length = 127;

struct Item {
  bool is_text;
  std::string text;  // for an integer, its 12-character field
  std::int32_t value;
};

std::string integer_field(std::int32_t value) {
  char field[16];
  std::snprintf(field, sizeof field, "%12d", value);
  return field;
}

std::vector<Item> items_of(const std::uint8_t* data, std::size_t size) {
  std::vector<Item> items;
  std::size_t at = 0;
  while (at < size && items.size() < max_items) {
    const std::uint8_t introducer = data[at++];
    if (introducer % 2 == 1) {
      if (size - at < 4) break;
      std::int32_t value;
      std::memcpy(&value, data + at, sizeof value);
      at += sizeof value;
      items.push_back({false, integer_field(value), value});
    } else {
      const std::size_t length =
          std::min<std::size_t>({introducer / 2u, max_text_length, size - at});
      std::string text(reinterpret_cast<const char*>(data + at), length);
      at += length;
      for (char& character : text)
        if (character == '\n') character = '~';
      items.push_back({true, std::move(text), 0});
    }
  }
  return items;
}

template <std::size_t... I>
void write_statement(const std::vector<textio::ListItem>& items, std::index_sequence<I...>) {
  textio::write_list(memory_unit, {items[I]...});
}

template <std::size_t N>
void write_statement_of(const std::vector<textio::ListItem>& items) {
  write_statement(items, std::make_index_sequence<N>{});
}

template <std::size_t... N>
constexpr auto statement_writers(std::index_sequence<N...>) {
  return std::array{&write_statement_of<N>...};
}

// One write_list statement with all the items, on a unit connected to a stream in memory;
// returns the bytes that reached the stream.
std::string written_records(const std::vector<Item>& items) {
  static constexpr auto writers = statement_writers(std::make_index_sequence<max_items + 1>{});
  char* bytes = nullptr;
  std::size_t length = 0;
  std::FILE* stream = ::open_memstream(&bytes, &length);
  if (stream == nullptr) std::abort();
  textio::detail::attach(
      textio::detail::Connection::to_standard_stream(memory_unit, "memory ", stream, true));
  std::vector<textio::ListItem> list;
  for (const Item& item : items)
    list.push_back(item.is_text ? textio::ListItem(std::string_view(item.text))
                                : textio::ListItem(item.value));
  writers[items.size()](list);
  textio::detail::detach(memory_unit);
  std::fclose(stream);
  std::string written(bytes, length);
  std::free(bytes);
  return written;
}

// The pieces that the items make, in order: each item's text, and before every item but the
// first a one-blank separator unless it and the item before it are both texts.
std::vector<std::string_view> pieces_of(const std::vector<Item>& items) {
  static constexpr std::string_view separator = " ";
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && !(items[i].is_text && items[i - 1].is_text)) pieces.push_back(separator);
    pieces.push_back(items[i].text);
  }
  return pieces;
}

std::vector<std::string_view> records_of(std::string_view written) {
  std::vector<std::string_view> records;
  while (!written.empty()) {
    const std::size_t end = written.find('\n');
    fuzz::require(end != std::string_view::npos, "every record ends with a line feed");
    records.push_back(written.substr(0, end));
    written.remove_prefix(end + 1);
  }
  return records;
}

void check_records(const std::vector<Item>& items, const std::string& written) {
  const std::vector<std::string_view> pieces = pieces_of(items);
  std::string joined_pieces;
  std::set<std::size_t> boundaries{0};
  // The longest piece that starts at each position (empty pieces start where others do).
  std::map<std::size_t, std::size_t> longest_piece_at;
  for (const std::string_view piece : pieces) {
    std::size_t& longest = longest_piece_at[joined_pieces.size()];
    longest = std::max(longest, piece.size());
    joined_pieces += piece;
    boundaries.insert(joined_pieces.size());
  }

  const std::vector<std::string_view> records = records_of(written);
  fuzz::require(!records.empty(), "a statement writes at least one record", written);
  std::string joined_records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string_view record = records[r];
    fuzz::require(record.starts_with(' '), "every record begins with a blank", written);
    const std::size_t start = joined_records.size();
    joined_records += record.substr(1);
    const std::size_t end = joined_records.size();
    fuzz::require(boundaries.contains(start) && boundaries.contains(end),
                  "no piece is split between records", written);
    const auto next_boundary = boundaries.upper_bound(start);
    const bool single_piece = next_boundary == boundaries.end() || *next_boundary >= end;
    fuzz::require(record.size() <= 79 || single_piece,
                  "a record holds at most 79 characters unless one piece is longer", written);
    if (r + 1 < records.size())
      fuzz::require(record.size() + longest_piece_at[end] >= 80,
                    "a record ends only before a piece that would make it reach 80", written);
  }
  fuzz::require(joined_records == joined_pieces, "the items' texts appear in order",
                written + "\n  expected: " + joined_pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Item> items = items_of(data, size);
  check_records(items, written_records(items));
  return 0;
}
