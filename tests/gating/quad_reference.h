// Distances in ulp from references computed in quadruple precision (__float128, 113 bits),
// for the tests of functions that promise a bound in ulp.
#pragma once

#include <quadmath.h>

#include <cstdint>

namespace quad_reference {

using Quad = __float128;

// |got - exact| in units of the last place of exact rounded to double: 2^(e - 52) for
// 2^e <= |exact| < 2^(e + 1), and the smallest subnormal's spacing, 2^-1074, below 2^-1022.
inline double ulp_distance(double got, Quad exact) {
  const Quad magnitude = fabsq(exact);
  Quad ulp = ldexpq(1, -1074);
  if (magnitude >= ldexpq(1, -1022)) {
    int exponent = 0;
    frexpq(magnitude, &exponent);  // magnitude = f 2^exponent, 1/2 <= f < 1
    ulp = ldexpq(1, exponent - 53);
  }
  return static_cast<double>(fabsq(static_cast<Quad>(got) - exact) / ulp);
}

}  // namespace quad_reference
