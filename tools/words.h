// The 32-bit words that the statistical batteries read, taken from uniform doubles.
#pragma once

#include <cstdint>

namespace words {

// The top 32 bits of the fraction of u in [0, 1]: uint32_t(u * 2^32), with 1.0 (whose
// fraction is all zeros) giving 0.
std::uint32_t from_unit(double u);

}  // namespace words
