// Format texts such as "(I5)" and "(f15.7,',')": "(" edit descriptors separated by commas ")",
// where a descriptor is Iw, Fw.d (either letter case) or a literal in apostrophes, and blanks
// between the parts are ignored. A text is parsed once into its descriptors and kept for the
// run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

namespace detail {
class NarrowIntegerFields;
}  // namespace detail

// Largest field width w that a descriptor may give.
inline constexpr std::int32_t max_field_width = 4096;

// A format text parsed into edit descriptors.
class Format {
 public:
  struct Descriptor {
    enum class Kind { integer, fixed, literal };
    Kind kind;
    std::int32_t width = 0;            // Iw and Fw.d
    std::int32_t fraction_digits = 0;  // Fw.d
    std::string literal;               // the text between the apostrophes, '' taken as '

    bool is_data() const { return kind != Kind::literal; }
  };

  explicit Format(std::vector<Descriptor> descriptors);
  Format(Format&&) noexcept;
  Format& operator=(Format&&) noexcept;
  ~Format();

  const std::vector<Descriptor>& descriptors() const { return descriptors_; }
  // The field width when the format is one Iw descriptor and nothing else; 0 otherwise.
  std::int32_t single_integer_width() const { return single_integer_width_; }
  // The prepared fields of small values for a format of one Iw descriptor with w <= 8, which
  // the writes use to place such fields with one move; null for every other format.
  const detail::NarrowIntegerFields* narrow_integer_fields() const {
    return narrow_integer_fields_.get();
  }

 private:
  std::vector<Descriptor> descriptors_;
  std::int32_t single_integer_width_;
  std::unique_ptr<const detail::NarrowIntegerFields> narrow_integer_fields_;
};

// The descriptors of `format_text`, or nothing when it is not a valid format text. Nothing is
// reported and nothing is kept.
std::optional<Format> parse_format(std::string_view format_text);

// The parsed form of `format_text`, parsed at its first use and kept for the run. A text that
// is not a valid format ends the run with a fatal report (error 250). The reference stays
// valid until the process ends.
const Format& parsed_format(std::string_view format_text,
                            const std::source_location& where = std::source_location::current());

}  // namespace textio
