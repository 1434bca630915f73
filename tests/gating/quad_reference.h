// Quadruple precision (113 bits) for the references of the tests that promise a bound in ulp:
// __float128 with libquadmath on x86-64, long double where it has 113 bits itself (aarch64).
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#if LDBL_MANT_DIG == 113
namespace quad_reference {
using Quad = long double;
inline Quad exp(Quad x) { return std::exp(x); }
inline Quad expm1(Quad x) { return std::expm1(x); }
inline Quad abs(Quad x) { return std::fabs(x); }
inline Quad ldexp(Quad x, int e) { return std::ldexp(x, e); }
inline Quad frexp(Quad x, int* e) { return std::frexp(x, e); }
}  // namespace quad_reference
#else
#include <quadmath.h>
namespace quad_reference {
using Quad = __float128;
inline Quad exp(Quad x) { return expq(x); }
inline Quad expm1(Quad x) { return expm1q(x); }
inline Quad abs(Quad x) { return fabsq(x); }
inline Quad ldexp(Quad x, int e) { return ldexpq(x, e); }
inline Quad frexp(Quad x, int* e) { return frexpq(x, e); }
}  // namespace quad_reference
#endif

namespace quad_reference {

// |got - exact| in units of the last place of exact rounded to double: 2^(e - 52) for
// 2^e <= |exact| < 2^(e + 1), and the smallest subnormal's spacing, 2^-1074, below 2^-1022.
inline double ulp_distance(double got, Quad exact) {
  const Quad magnitude = abs(exact);
  Quad ulp = ldexp(1, -1074);
  if (magnitude >= ldexp(1, -1022)) {
    int exponent = 0;
    frexp(magnitude, &exponent);  // magnitude = f 2^exponent, 1/2 <= f < 1
    ulp = ldexp(1, exponent - 53);
  }
  return static_cast<double>(abs(static_cast<Quad>(got) - exact) / ulp);
}

}  // namespace quad_reference
