#include "tools/words.h"

namespace words {

std::uint32_t from_unit(double u) {
  // u * 2^32 is exact and below 2^33, so the 64-bit conversion is defined for every u in
  // [0, 1]; keeping the low 32 bits folds 1.0 onto 0.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(u * 0x1p32));
}

}  // namespace words
