// The fast path for narrow integer fields. A format of one Iw descriptor with w <= 8 keeps the
// fields of the values 0 to `prepared` - 1 ready, each in the low w bytes of a word, so that one
// word-sized move writes such a field; other values are converted digit by digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "textio/detail/fields.h"

namespace textio::detail {

class NarrowIntegerFields {
 public:
  // Values whose fields are kept ready.
  static constexpr std::uint32_t prepared = 1024;
  // Widths that fit one word.
  static constexpr std::int32_t widest = static_cast<std::int32_t>(sizeof(std::uint64_t));

  // The fields of a width from 1 to `widest`; null for any other width.
  static std::unique_ptr<const NarrowIntegerFields> for_width(std::int32_t width);

  std::int32_t width() const { return width_; }

  // The field of `value` at `field`; returns the end of the field. A prepared field is stored
  // with a word-sized move that may reach past the field's end: the caller keeps
  // sizeof(std::uint64_t) - width bytes of room behind it.
  char* put(char* field, std::int32_t value) const {
    if (static_cast<std::uint32_t>(value) < prepared)
      std::memcpy(field, &words_[value], sizeof(std::uint64_t));
    else
      put_integer_field(field, value, width_);
    return field + width_;
  }

  // The fields of `count` items values[0], values[stride], ... from `field` on; returns the
  // end of the last field. Table, width and items stay in locals, since the stores into the
  // buffer cannot change them.
  char* put_row(char* field, const std::int32_t* values, std::ptrdiff_t stride,
                std::int32_t count) const {
    for (; count > 0; --count, values += stride) field = put(field, *values);
    return field;
  }

 private:
  explicit NarrowIntegerFields(std::int32_t width);

  std::int32_t width_;
  std::uint64_t words_[prepared];
};

}  // namespace textio::detail
