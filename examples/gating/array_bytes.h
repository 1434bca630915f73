// The bytes of an array of device memory, checked before it is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace simulation {

// The bytes of `count` elements of `element_size` bytes, or no value when the count is
// negative, the element size 0, or the bytes do not fit in a std::size_t: a wrapped product
// must never size an allocation smaller than the elements written to it.
constexpr std::optional<std::size_t> array_bytes(std::int64_t count, std::size_t element_size) {
  if (count < 0 || element_size == 0) return std::nullopt;
  const auto elements = static_cast<std::uint64_t>(count);
  if (elements > std::numeric_limits<std::size_t>::max() / element_size) return std::nullopt;
  return static_cast<std::size_t>(elements) * element_size;
}

}  // namespace simulation
