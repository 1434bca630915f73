// parsed_format: each distinct format text is parsed once and kept for the run.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "textio/format_parser.h"
#include "textio/reports.h"

namespace textio {

namespace {

// Looks up a format by its text and, on a miss, parses it and stores the result under an owned
// copy of the text. Hash and comparison are both transparent, so a hit takes the string_view
// without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

using FormatCache =
    std::unordered_map<std::string, std::unique_ptr<const Format>, TextHash, std::equal_to<>>;

FormatCache& format_cache() {
  static FormatCache cache;
  return cache;
}

}  // namespace

const Format& parsed_format(std::string_view format_text, const std::source_location& where) {
  FormatCache& cache = format_cache();
  if (const auto found = cache.find(format_text); found != cache.end()) return *found->second;
  std::optional<Format> parsed = detail::parse_format(format_text);
  // The dereference below relies on this call not returning: an invalid text leaves parsed empty
  // and is not cached.
  if (!parsed) detail::fail_on_format_text(format_text, where);
  const auto entry = cache.emplace(std::string(format_text),
                                   std::make_unique<const Format>(std::move(*parsed)));
  return *entry.first->second;
}

}  // namespace textio
