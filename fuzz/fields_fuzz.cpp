// Fuzz target: the I5 and F15.7 fields over arbitrary values. Every 12 bytes of the input are
// one double (8 bytes, as stored) and one 32-bit integer (4 bytes). Oracle: each field is
// exactly its width and nothing outside it is touched; it is the overflow filler exactly when
// the value does not fit; otherwise it is a right-justified number that reads back within
// half a unit of its last digit (exactly, for the integer).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/oracle.h"
#include "textio/detail/fields.h"

namespace {

constexpr std::int32_t integer_width = 5;
constexpr std::int32_t fixed_width = 15;
constexpr std::int32_t fixed_fraction_digits = 7;
constexpr char guard = '\x7f';
constexpr std::size_t guard_size = 16;

// A field written into the middle of a guarded buffer; the guards show a write outside it.
class GuardedField {
 public:
  GuardedField() { bytes_.fill(guard); }
  char* field() { return bytes_.data() + guard_size; }
  std::string_view text(std::int32_t width) const {
    return {bytes_.data() + guard_size, static_cast<std::size_t>(width)};
  }
  bool guards_intact(std::int32_t width) const {
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      const bool inside = i >= guard_size && i < guard_size + static_cast<std::size_t>(width);
      if (!inside && bytes_[i] != guard) return false;
    }
    return true;
  }

 private:
  std::array<char, guard_size * 2 + fixed_width> bytes_;
};

bool all_asterisks(std::string_view text) {
  return text.find_first_not_of('*') == std::string_view::npos;
}

// The part after the blanks that right-justify a field.
std::string_view justified_part(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A sign only in front, digits, and a leading zero only for the single digit 0.
bool is_integer_text(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return is_digits(text) && (text.size() == 1 || text[0] != '0');
}

void check_integer_field(std::int32_t value) {
  GuardedField buffer;
  textio::detail::put_integer_field(buffer.field(), value, integer_width);
  const std::string_view text = buffer.text(integer_width);
  const std::string shown = std::to_string(value) + " -> '" + std::string(text) + "'";
  fuzz::require(buffer.guards_intact(integer_width), "I5 writes outside its field", shown);
  const bool fits = value >= -9999 && value <= 99999;
  if (!fits) return fuzz::require(all_asterisks(text), "I5 of a value that does not fit", shown);
  const std::string number(justified_part(text));
  fuzz::require(is_integer_text(number), "I5 text is an integer", shown);
  fuzz::require(std::strtol(number.c_str(), nullptr, 10) == value, "I5 reads back", shown);
}

// The fixed-point text: an optional minus sign, integer digits (at least one, no leading
// zero unless alone), the point and exactly the fraction digits.
bool is_fixed_text(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return false;
  const std::string_view integer_part = text.substr(0, point);
  const std::string_view fraction = text.substr(point + 1);
  return is_digits(integer_part) && (integer_part.size() == 1 || integer_part[0] != '0') &&
         is_digits(fraction) && fraction.size() == static_cast<std::size_t>(fixed_fraction_digits);
}

// Whether F15.7 has room for the value, from the C library's own rounding to 7 digits. Its
// ties go to even, but the boundaries that matter (9999999.99999995, 999999.99999995 and
// 0.00000005) are no binary fractions, so no double lies exactly on one.
bool fixed_value_fits(double value) {
  char rounded[400];
  const int length = std::snprintf(rounded, sizeof rounded, "%.7f", std::fabs(value));
  const int integer_digits = length - 1 - fixed_fraction_digits;
  const bool rounds_to_zero = std::fabs(value) < 0.00000005;
  const int room = value < 0 && !rounds_to_zero ? 6 : 7;
  return integer_digits <= room;
}

void check_special_fixed_field(double value, std::string_view text, const std::string& shown) {
  const std::string_view expected = std::isnan(value) ? "NaN" : value < 0 ? "-Inf" : "Inf";
  fuzz::require(justified_part(text) == expected && text.size() == fixed_width,
                "F15.7 of NaN or Inf", shown);
}

void check_fixed_field(double value) {
  GuardedField buffer;
  textio::detail::put_fixed_field(buffer.field(), value, fixed_width, fixed_fraction_digits);
  const std::string_view text = buffer.text(fixed_width);
  char shown_value[64];
  std::snprintf(shown_value, sizeof shown_value, "%.17g", value);
  const std::string shown = std::string(shown_value) + " -> '" + std::string(text) + "'";
  fuzz::require(buffer.guards_intact(fixed_width), "F15.7 writes outside its field", shown);
  if (!std::isfinite(value)) return check_special_fixed_field(value, text, shown);
  if (!fixed_value_fits(value))
    return fuzz::require(all_asterisks(text), "F15.7 of a value that does not fit", shown);
  const std::string number(justified_part(text));
  fuzz::require(is_fixed_text(number), "F15.7 text is a fixed-point number", shown);
  const long double read_back = std::strtold(number.c_str(), nullptr);
  fuzz::require(!(number.starts_with('-') && read_back == 0), "F15.7 writes no -0", shown);
  // Half a unit of the 7th fraction digit, and room for the rounding of the read itself.
  const long double half_unit = 0.00000005L + 1e-11L;
  fuzz::require(std::fabs(read_back - static_cast<long double>(value)) <= half_unit,
                "F15.7 reads back within half a unit of its last digit", shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t value_pair = sizeof(double) + sizeof(std::int32_t);
  for (; size >= value_pair; data += value_pair, size -= value_pair) {
    double real;
    std::int32_t integer;
    std::memcpy(&real, data, sizeof real);
    std::memcpy(&integer, data + sizeof real, sizeof integer);
    check_fixed_field(real);
    check_integer_field(integer);
  }
  return 0;
}
