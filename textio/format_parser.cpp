// The parser of format texts.
#include <utility>

#include "textio/detail/exact_decimal.h"
#include "textio/format.h"

namespace textio {

namespace {

// Reads a format text from left to right in one pass, with position_ as the state its steps share.
// parse() drives the grammar, and descriptor_here() picks the branch by the first letter or
// apostrophe. A failure at any level returns nothing and is passed straight up without rewinding
// the position, so a parser serves one text and one call of parse().
class FormatParser {
 public:
  explicit FormatParser(std::string_view text) : text_(text) {}

  std::optional<Format> parse() {
    std::vector<Format::Descriptor> descriptors;
    if (!take('(')) return std::nullopt;
    // The text () is valid and gives an empty descriptor list. After a comma a descriptor must
    // follow, so (I5,) is refused.
    if (!take(')')) {
      do {
        std::optional<Format::Descriptor> descriptor = descriptor_here();
        if (!descriptor) return std::nullopt;
        descriptors.push_back(std::move(*descriptor));
      } while (take(','));
      if (!take(')')) return std::nullopt;
    }
    skip_blanks();
    // Only blanks may follow the closing parenthesis: (I5)x is refused.
    if (position_ != text_.size()) return std::nullopt;
    return Format(std::move(descriptors));
  }

 private:
  void skip_blanks() {
    while (position_ < text_.size() && text_[position_] == ' ') ++position_;
  }

  // The next character after blanks, or 0 at the end.
  char peek() {
    skip_blanks();
    return position_ < text_.size() ? text_[position_] : '\0';
  }

  bool take(char expected) {
    if (peek() != expected) return false;
    ++position_;
    return true;
  }

  // An unsigned number of at most `limit`.
  std::optional<std::int32_t> number(std::int32_t limit) {
    skip_blanks();
    const std::size_t start = position_;
    std::int32_t value = 0;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      value = value * 10 + (text_[position_++] - '0');
      // Checked after each digit, which also keeps value from overflowing: with a limit of 4096,
      // 4097 stops here before a further digit is multiplied in.
      if (value > limit) return std::nullopt;
    }
    if (position_ == start) return std::nullopt;
    return value;
  }

  std::optional<std::int32_t> field_width() {
    const std::optional<std::int32_t> width = number(max_field_width);
    // I0 is refused here, while F5.0 passes because its fraction digits come straight from
    // number().
    if (!width || *width == 0) return std::nullopt;
    return width;
  }

  std::optional<Format::Descriptor> descriptor_here() {
    using Kind = Format::Descriptor::Kind;
    switch (peek()) {
      case 'I':
      case 'i': {
        ++position_;
        const std::optional<std::int32_t> width = field_width();
        if (!width) return std::nullopt;
        return Format::Descriptor{Kind::integer, *width, 0, {}};
      }
      case 'F':
      case 'f': {
        ++position_;
        const std::optional<std::int32_t> width = field_width();
        if (!width || !take('.')) return std::nullopt;
        const std::optional<std::int32_t> fraction_digits = number(detail::max_decimal_scale);
        if (!fraction_digits) return std::nullopt;
        return Format::Descriptor{Kind::fixed, *width, *fraction_digits, {}};
      }
      case '\'': ++position_; return literal_rest();
      default: return std::nullopt;
    }
  }

  // The rest of a literal after its opening apostrophe; two apostrophes stand for one.
  std::optional<Format::Descriptor> literal_rest() {
    std::string literal;
    while (position_ < text_.size()) {
      const char character = text_[position_++];
      if (character != '\'') {
        literal.push_back(character);
        continue;
      }
      // Looks at text_ directly, not through peek(), since blanks belong to the literal and must
      // not be skipped. The text 'it''s' gives it's.
      if (position_ < text_.size() && text_[position_] == '\'') {
        literal.push_back('\'');
        ++position_;
        continue;
      }
      return Format::Descriptor{Format::Descriptor::Kind::literal, 0, 0, std::move(literal)};
    }
    // The text ended before a closing apostrophe.
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<Format> parse_format(std::string_view format_text) {
  return FormatParser(format_text).parse();
}

}  // namespace textio
