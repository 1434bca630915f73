// The format type, and parsed_format: each distinct format text is parsed once and kept for
// the run.
#include "textio/format.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "textio/detail/narrow_integer_fields.h"
#include "textio/detail/reports.h"

namespace textio {

namespace {

// Builds formats from their descriptors and keeps parsed ones in a map keyed by format text.
// Construction derives the single integer width, then the prepared fields from that width. A
// lookup parses only on a miss and returns a reference to the stored object.
std::int32_t single_integer_width_of(const std::vector<Format::Descriptor>& descriptors) {
  const bool single_integer =
      descriptors.size() == 1 && descriptors.front().kind == Format::Descriptor::Kind::integer;
  return single_integer ? descriptors.front().width : 0;
}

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

// Members initialise in declaration order, so the width is read from descriptors_ after the move:
// a lone I5 gives 5, I5 with a literal gives 0.
Format::Format(std::vector<Descriptor> descriptors)
    : descriptors_(std::move(descriptors)),
      single_integer_width_(single_integer_width_of(descriptors_)),
      narrow_integer_fields_(detail::NarrowIntegerFields::for_width(single_integer_width_)) {}

// Defaulted here, where NarrowIntegerFields is complete, because destroying the unique_ptr needs
// the full type.
Format::Format(Format&&) noexcept = default;
Format& Format::operator=(Format&&) noexcept = default;
Format::~Format() = default;

const Format& parsed_format(std::string_view format_text, const std::source_location& where) {
  FormatCache& cache = format_cache();
  if (const auto found = cache.find(format_text); found != cache.end()) return *found->second;
  std::optional<Format> parsed = parse_format(format_text);
  if (!parsed) detail::fail_on_format_text(format_text, where);
  // Growth of the map leaves the Format where it is, so references handed out earlier stay good.
  const auto entry =
      cache.emplace(std::string(format_text), std::make_unique<const Format>(std::move(*parsed)));
  return *entry.first->second;
}

}  // namespace textio
