// Fuzz target: the parser of format texts over arbitrary texts. Oracle: the parser returns
// (no crash, no undefined behaviour, no hang) either a rejection or descriptors within the
// layer's limits that stand for the text: written back in canonical form, they parse to the
// same descriptors, and the text itself is enclosed in parentheses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/oracle.h"
#include "textio/detail/exact_decimal.h"
#include "textio/format.h"

namespace {

using Descriptor = textio::Format::Descriptor;

// The limits depend on the kind: a width starts at 1, while fraction digits may be 0. A literal
// has no numeric limit to check.
bool within_limits(const Descriptor& descriptor) {
  switch (descriptor.kind) {
    case Descriptor::Kind::integer:
      return descriptor.width >= 1 && descriptor.width <= textio::max_field_width;
    case Descriptor::Kind::fixed:
      return descriptor.width >= 1 && descriptor.width <= textio::max_field_width &&
             descriptor.fraction_digits >= 0 &&
             descriptor.fraction_digits <= textio::detail::max_decimal_scale;
    case Descriptor::Kind::literal: return true;
  }
  // Reached only by a kind that is none of the three enumerators, which therefore counts as
  // outside the limits.
  return false;
}

// Builds the text from the descriptors alone, so nothing of the input's own spelling survives. An
// integer of width 5, a fixed field of width 15 with 7 fraction digits and the literal it's give
// (I5,F15.7,'it''s'); no descriptors give ().
std::string canonical_text(const textio::Format& format) {
  std::string text = "(";
  for (const Descriptor& descriptor : format.descriptors()) {
    // A size above 1 means that a descriptor already follows the parenthesis. This holds after an
    // empty literal too, as its two quotes count.
    if (text.size() > 1) text += ',';
    switch (descriptor.kind) {
      case Descriptor::Kind::integer: text += 'I' + std::to_string(descriptor.width); break;
      case Descriptor::Kind::fixed:
        text += 'F' + std::to_string(descriptor.width) + '.' +
                std::to_string(descriptor.fraction_digits);
        break;
      case Descriptor::Kind::literal:
        text += '\'';
        for (const char character : descriptor.literal) {
          text += character;
          // An apostrophe inside a literal is doubled, or it would read as the closing quote when
          // the text is parsed again.
          if (character == '\'') text += '\'';
        }
        text += '\'';
        break;
    }
  }
  return text + ")";
}

// All four members are compared whatever the kind, so a member that a kind does not use must also
// come out the same from both parses.
bool same_descriptors(const textio::Format& first, const textio::Format& second) {
  const auto& a = first.descriptors();
  const auto& b = second.descriptors();
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].width != b[i].width ||
        a[i].fraction_digits != b[i].fraction_digits || a[i].literal != b[i].literal)
      return false;
  }
  return true;
}

// The 0 for anything but a lone integer descriptor cannot be mistaken for a width, because
// within_limits has already required at least 1.
std::int32_t expected_single_integer_width(const textio::Format& format) {
  const auto& descriptors = format.descriptors();
  const bool single = descriptors.size() == 1 && descriptors[0].kind == Descriptor::Kind::integer;
  return single ? descriptors[0].width : 0;
}

// Only blanks are skipped at the ends, not tabs or other white space. For an empty or all-blank
// text `first` is npos, and testing that first keeps the indexing within the text. A lone
// parenthesis fails, as one character cannot be both.
bool enclosed_in_parentheses(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first != std::string_view::npos && text[first] == '(' && text[last] == ')';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<textio::Format> format = textio::parse_format(text);
  // A rejection is a valid outcome for any text, so the checks below apply to accepted texts only.
  if (!format) return 0;
  const std::string shown(text);
  fuzz::require(enclosed_in_parentheses(text), "an accepted text is enclosed in parentheses",
                shown);
  for (const Descriptor& descriptor : format->descriptors())
    fuzz::require(within_limits(descriptor), "accepted descriptors are within the limits", shown);
  // Recomputes the width from the descriptors, so that the parser's own answer is checked against
  // a second derivation.
  fuzz::require(format->single_integer_width() == expected_single_integer_width(*format),
                "the single integer width matches the descriptors", shown);
  const std::string canonical = canonical_text(*format);
  const std::optional<textio::Format> again = textio::parse_format(canonical);
  // has_value() comes first because *again may be read only when the canonical text was accepted;
  // a rejection of it fails the check like a difference does.
  fuzz::require(again.has_value() && same_descriptors(*format, *again),
                "the canonical form parses to the same descriptors", shown + " -> " + canonical);
  return 0;
}
