/*
 * Converts the integers from 0 up to prepared - 1 to fields of one width in the constructor,
 * keeping each as a 64-bit word; for_width gives null outside 1 to widest.
 */
#include "textio/detail/narrow_integer_fields.h"

namespace textio::detail {

NarrowIntegerFields::NarrowIntegerFields(std::int32_t width) : width_(width) {
  for (std::uint32_t value = 0; value < prepared; ++value) {
    // Zeroed first, so that bytes the field does not fill are fixed.
    char field[sizeof(std::uint64_t)] = {};
    put_integer_field(field, static_cast<std::int32_t>(value), width);
    std::memcpy(&words_[value], field, sizeof field);
  }
}

std::unique_ptr<const NarrowIntegerFields> NarrowIntegerFields::for_width(std::int32_t width) {
  if (width < 1 || width > widest) return nullptr;
  return std::unique_ptr<const NarrowIntegerFields>(new NarrowIntegerFields(width));
}

}  // namespace textio::detail
