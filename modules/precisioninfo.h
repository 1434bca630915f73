// The floating-point precision of the modules' real values, and a very small positive constant.
#pragma once

#include <cstdint>

namespace precisioninfo {

// Selects the 8-byte real type: every real value of the modules is a 64-bit IEEE 754 double.
inline constexpr std::int32_t dp = 8;
// The same selector under a second name.
inline constexpr std::int32_t real8 = 8;

// The real type that `dp` selects.
using real_dp = double;
static_assert(sizeof(real_dp) == dp, "dp selects the 8-byte real type");

// A very small positive constant: the double nearest to 1.0e-100.
inline constexpr real_dp eps = 1.0e-100;

}  // namespace precisioninfo
