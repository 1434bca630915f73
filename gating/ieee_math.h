// The floating-point operations and functions of the steppers, with the same bits on every
// backend: built from IEEE operations alone, none of which a compiler may fuse or reorder.
//
// The operations + - * / and sqrt of IEEE doubles are correctly rounded on the device and on
// every host, so a computation made of them, in a fixed order, gives the same bits everywhere.
// Compilers break that order of their own accord: nvcc fuses a product and a sum into one
// fused multiply-add by default (-fmad=true), and g++ and clang do so on hosts with FMA
// hardware (x86-64-v3, aarch64) unless told otherwise. The platforms' exp and log differ too.
// So the steppers compute only through this header:
//  - add, sub, mul, div and sqrt round once, as IEEE says, and their result is settled: on the
//    device they are the intrinsics __dadd_rn, __dsub_rn, __dmul_rn, __ddiv_rn and __dsqrt_rn,
//    which nvcc never contracts; on the host every result passes through an empty asm statement
//    that keeps it in a register, so the compiler can neither fuse it into a later operation
//    nor reassociate across it. No function here uses a fused multiply-add.
//  - exp, expm1, log, log1p and stirling_correction are the project's own, made of those
//    operations, accurate to a few ulp (stated at each). They call no platform function: an
//    object that uses them references nothing of libm.
//  - two_sum, fast_two_sum and two_product give a sum or product together with its rounding
//    error, exactly, from those operations alone (no fused multiply-add, which the host may
//    lack): the building blocks of expm1's and exp_split's extra precision.
//  - is_finite and the splitting of a double read its bits, so that they hold whatever the
//    includer's floating-point flags assume about infinities and NaNs.
// On the host the settled operations cost little: they keep the compiler from vectorising or
// fusing, which the steppers' scalar, data-dependent code gains little from anyway
// (docs/performance.md).
#pragma once

#include "gating/legacy_names.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>
#if !defined(__CUDA_ARCH__)
#include <bit>
#endif

namespace occtools::gating::ieee_math {

// The result of an operation, as it is: opaque to the optimiser, so that no later operation is
// fused with the one that made it, and no sum is regrouped across it.
OCC_HOST_DEVICE inline double settled(double x) {
#if defined(__CUDA_ARCH__)
  return x;
#elif defined(__x86_64__)
  asm("" : "+x"(x));
  return x;
#elif defined(__aarch64__)
  asm("" : "+w"(x));
  return x;
#else
  volatile double kept = x;
  return kept;
#endif
}

OCC_HOST_DEVICE inline double add(double a, double b) {
#if defined(__CUDA_ARCH__)
  return __dadd_rn(a, b);
#else
  return settled(a + b);
#endif
}

OCC_HOST_DEVICE inline double sub(double a, double b) {
#if defined(__CUDA_ARCH__)
  return __dsub_rn(a, b);
#else
  return settled(a - b);
#endif
}

OCC_HOST_DEVICE inline double mul(double a, double b) {
#if defined(__CUDA_ARCH__)
  return __dmul_rn(a, b);
#else
  return settled(a * b);
#endif
}

OCC_HOST_DEVICE inline double div(double a, double b) {
#if defined(__CUDA_ARCH__)
  return __ddiv_rn(a, b);
#else
  return settled(settled(a) / settled(b));
#endif
}

// The correctly rounded square root, from the hardware's instruction (never libm's sqrt, which
// a compiler calls for negative arguments to set errno). Requires x >= 0.
OCC_HOST_DEVICE inline double sqrt(double x) {
#if defined(__CUDA_ARCH__)
  return __dsqrt_rn(x);
#elif defined(__x86_64__)
  double root;
  asm("sqrtsd %1, %0" : "=x"(root) : "x"(x));
  return root;
#elif defined(__aarch64__)
  double root;
  asm("fsqrt %d0, %d1" : "=w"(root) : "w"(x));
  return root;
#else
  return settled(__builtin_sqrt(x));
#endif
}

// The bits of a double, and the double of some bits.
OCC_HOST_DEVICE inline std::uint64_t bits_of(double x) {
#if defined(__CUDA_ARCH__)
  return static_cast<std::uint64_t>(__double_as_longlong(x));
#else
  return std::bit_cast<std::uint64_t>(x);
#endif
}

OCC_HOST_DEVICE inline double double_of(std::uint64_t bits) {
#if defined(__CUDA_ARCH__)
  return __longlong_as_double(static_cast<long long>(bits));
#else
  return std::bit_cast<double>(bits);
#endif
}

inline constexpr std::uint64_t exponent_mask = 0x7FF0000000000000u;
inline constexpr std::uint64_t fraction_mask = 0x000FFFFFFFFFFFFFu;

// True for a double that is neither infinite nor NaN.
OCC_HOST_DEVICE inline bool is_finite(double x) {
  return (bits_of(x) & exponent_mask) != exponent_mask;
}

// True for NaN.
OCC_HOST_DEVICE inline bool is_nan(double x) {
  const std::uint64_t bits = bits_of(x);
  return (bits & exponent_mask) == exponent_mask && (bits & fraction_mask) != 0;
}

// 2^k as a double, for -1022 <= k <= 1023.
OCC_HOST_DEVICE inline double power_of_two(std::int32_t k) {
  return double_of(static_cast<std::uint64_t>(k + 1023) << 52);
}

// ln 2 split so that k x ln2_high is exact for |k| < 2^21: ln2_high has 32 significant bits.
inline constexpr double ln2_high = 0x1.62e42fefa0000p-1;
inline constexpr double ln2_low = 0x1.cf79abc9e3b3ap-40;
inline constexpr double inverse_ln2 = 0x1.71547652b82fep0;
inline constexpr double infinity = __builtin_huge_val();
inline constexpr double not_a_number = __builtin_nan("");

// The nearest integer to x (ties to even), as a double, for |x| < 2^51: adding and subtracting
// 1.5 x 2^52 rounds away the fraction.
OCC_HOST_DEVICE inline double nearest_integer(double x) {
  constexpr double shifter = 0x1.8p52;
  return sub(add(x, shifter), shifter);
}

// A sum or product and its rounding error: high + low equals the exact result, |low| <=
// ulp(high) / 2.
struct Exact {
  double high;
  double low;
};

// a + b, exactly, for any finite a and b whose sum does not overflow (Knuth's two-sum).
OCC_HOST_DEVICE inline Exact two_sum(double a, double b) {
  const double s = add(a, b);
  const double b_part = sub(s, a);
  const double a_part = sub(s, b_part);
  return {s, add(sub(a, a_part), sub(b, b_part))};
}

// a + b, exactly, for |a| >= |b| (or a = 0), in three operations (Dekker's fast two-sum).
OCC_HOST_DEVICE inline Exact fast_two_sum(double a, double b) {
  const double s = add(a, b);
  return {s, sub(b, sub(s, a))};
}

// a x b, exactly, when |a| and |b| are below 2^995 and the product neither overflows nor falls
// below 2^-969 (Dekker's product: each factor split into two halves of 26 bits, whose partial
// products are exact).
OCC_HOST_DEVICE inline Exact two_product(double a, double b) {
  const auto halves = [](double x) {
    const double scaled = mul(x, 134217729.0);  // 2^27 + 1
    const double high = sub(scaled, sub(scaled, x));
    return Exact{high, sub(x, high)};
  };
  const double p = mul(a, b);
  const Exact ha = halves(a);
  const Exact hb = halves(b);
  const double error =
      add(add(add(sub(mul(ha.high, hb.high), p), mul(ha.high, hb.low)), mul(ha.low, hb.high)),
          mul(ha.low, hb.low));
  return {p, error};
}

// e^x as 2^k (1 + high + low), for |x| <= 746: |high + low| < 0.42, |low| <= ulp(high) / 2,
// and 2^k (1 + high + low) within 2^-57 of e^x, relative. What expm1 rounds, and what a caller
// that needs e^x or e^x - 1 beyond double precision (the gates' step matrices) combines.
// x = k ln 2 + r, r = hi - lo rounded with its rounding error c kept (hi is exact); e^r - 1
// = r + r^2 / 2 + r^3 (1/6 + r/24 + ... + r^11 / 14!) with r^2 exact (two_product), the
// rest of the series below 2^-61 of it, and the error c carried as c e^r. The error is that of
// the terms beyond r^2 / 2, a few ulp of r^3 / 6.
struct ExpSplit {
  std::int32_t k;
  double high;
  double low;
};

// x = k ln 2 + r with r's rounding error c, as exp_split reduces it.
struct Reduction {
  double kd;
  double r;
  double c;
};

// Inside |x| < 0.34 (below ln 2 / 2), x / ln 2 rounds to k = 0, and the reduction's every
// operation is exact: r = x and c = +0, the same bits as the general reduction's, without its
// chain of six dependent operations (the short steps of the gates' matrices are all there).
OCC_HOST_DEVICE inline Reduction reduction_of(double x) {
  if (x > -0.34 && x < 0.34) return {0.0, x, 0.0};
  const double kd = nearest_integer(mul(x, inverse_ln2));
  const double hi = sub(x, mul(kd, ln2_high));
  const double lo = mul(kd, ln2_low);
  const double r = sub(hi, lo);
  return {kd, r, sub(sub(hi, r), lo)};
}

OCC_HOST_DEVICE inline ExpSplit exp_split(double x) {
  const Reduction reduction = reduction_of(x);
  const double kd = reduction.kd;
  const double r = reduction.r;
  const double c = reduction.c;
  const Exact square = two_product(r, r);
  const double r2 = square.high;
  const double r4 = mul(r2, r2);
  const double r8 = mul(r4, r4);
  const auto pair = [r](double low, double high) { return add(low, mul(high, r)); };
  const double p34 = pair(1.0 / 6, 1.0 / 24);
  const double p56 = pair(1.0 / 120, 1.0 / 720);
  const double p78 = pair(1.0 / 5040, 1.0 / 40320);
  const double p910 = pair(1.0 / 362880, 1.0 / 3628800);
  const double p1112 = pair(1.0 / 39916800, 1.0 / 479001600);
  const double p1314 = pair(1.0 / 6227020800, 1.0 / 87178291200);
  const double series = add(add(add(p34, mul(p56, r2)), mul(add(p78, mul(p910, r2)), r4)),
                            mul(add(p1112, mul(p1314, r2)), r8));
  const double cube_part = mul(mul(r, r2), series);
  const Exact leading = fast_two_sum(r, mul(r2, 0.5));
  const double carried = mul(c, add(1.0, add(r, mul(r2, 0.5))));
  const double rest = add(add(leading.low, mul(square.low, 0.5)), add(cube_part, carried));
  const Exact m = fast_two_sum(leading.high, rest);
  return {static_cast<std::int32_t>(kd), m.high, m.low};
}

// e^x, within 2 ulp over the whole range: 0 below -745.2, infinity above 709.79, NaN for NaN.
// x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor polynomial of degree 13 (the rest is
// below 2^-60 of it), evaluated by Estrin's scheme (pairs of terms, then pairs of pairs, so
// that the chain of dependent operations is short), and scaled by 2^k.
OCC_HOST_DEVICE inline double exp(double x) {
  if (is_nan(x)) return x;
  if (x > 709.782712893384) return infinity;
  if (x < -745.2) return 0.0;
  const double kd = nearest_integer(mul(x, inverse_ln2));
  const double r = sub(sub(x, mul(kd, ln2_high)), mul(kd, ln2_low));
  const double r2 = mul(r, r);
  const double r4 = mul(r2, r2);
  const double r8 = mul(r4, r4);
  const auto pair = [r](double low, double high) { return add(low, mul(high, r)); };
  const double p01 = add(1.0, r);
  const double p23 = pair(1.0 / 2, 1.0 / 6);
  const double p45 = pair(1.0 / 24, 1.0 / 120);
  const double p67 = pair(1.0 / 720, 1.0 / 5040);
  const double p89 = pair(1.0 / 40320, 1.0 / 362880);
  const double p1011 = pair(1.0 / 3628800, 1.0 / 39916800);
  const double p1213 = pair(1.0 / 479001600, 1.0 / 6227020800);
  const double low = add(add(p01, mul(p23, r2)), mul(add(p45, mul(p67, r2)), r4));
  const double high = add(add(p89, mul(p1011, r2)), mul(p1213, r4));
  const double p = add(low, mul(high, r8));
  const auto k = static_cast<std::int32_t>(kd);
  if (k > 1023) return mul(mul(p, power_of_two(1023)), 2.0);
  if (k < -1022) return mul(mul(p, power_of_two(k + 106)), power_of_two(-106));
  return mul(p, power_of_two(k));
}

// e^x - 1, within 1 ulp (also where x is far below 1 ulp of 1): -1 below -37.5 (where e^x is
// below half an ulp of 1), infinity above 709.79, x itself at +-0, NaN for NaN. Made of
// exp_split: with e^x = 2^k (1 + m), e^x - 1 = (2^k - 1) + 2^k m, whose first term is exact
// as a two-sum; above 37.5, where e^x - 1 rounds as e^x, it is 2^k (1 + m) rounded once.
OCC_HOST_DEVICE inline double expm1(double x) {
  if (is_nan(x) || x == 0.0) return x;
  if (x > 709.782712893384) return infinity;
  if (x < -37.5) return -1.0;
  const ExpSplit e = exp_split(x);
  if (e.k == 0) return add(e.high, e.low);
  if (x > 37.5) {
    const Exact one_plus = fast_two_sum(1.0, e.high);
    const double value = add(one_plus.high, add(one_plus.low, e.low));
    if (e.k > 1023) return mul(mul(value, power_of_two(1023)), 2.0);
    return mul(value, power_of_two(e.k));
  }
  const double scale = power_of_two(e.k);
  const Exact shift = two_sum(scale, -1.0);
  const Exact sum = two_sum(shift.high, mul(scale, e.high));
  return add(sum.high, add(sum.low, add(shift.low, mul(scale, e.low))));
}

// A positive normal double x as 2^e (1 + f), f exact, with sqrt(1/2) < 1 + f <= sqrt(2)
// rounded up: the reduction of log, and of the Gillespie stepper's bounds on a logarithm.
struct LogArgument {
  std::int32_t e;
  double f;
};

OCC_HOST_DEVICE inline LogArgument log_argument(double x) {
  std::uint64_t bits = bits_of(x);
  std::int32_t e = static_cast<std::int32_t>(bits >> 52) - 1023;
  bits = (bits & fraction_mask) | 0x3FF0000000000000u;  // m in [1, 2)
  // m > sqrt(2): halved, by arithmetic rather than a branch, which a draw would mispredict.
  const std::uint64_t halved = bits > 0x3FF6A09E667F3BCDu ? 1u : 0u;
  bits -= halved << 52;
  e += static_cast<std::int32_t>(halved);
  return {e, sub(double_of(bits), 1.0)};  // exact: m and 1 are within a factor of 2
}

// ln x, within 2 ulp: -infinity at 0 (either sign), NaN below 0 and for NaN, infinity at
// infinity. x = 2^e m with sqrt(1/2) <= m < sqrt(2); ln m = 2 artanh(s), s = (m - 1)/(m + 1),
// = 2 s + 2 s z (1/3 + z/5 + ... + z^8/19), z = s^2 < 0.0295 (the rest is below 2^-55 of
// ln m), the sum by Estrin's scheme.
OCC_HOST_DEVICE inline double log(double x) {
  if (is_nan(x) || x < 0.0) return not_a_number;
  if (x == 0.0) return -infinity;
  if (!is_finite(x)) return x;
  std::int32_t scaled = 0;
  if (x < 0x1p-1022) {  // subnormal: scale into the normal range first
    x = mul(x, 0x1p54);
    scaled = -54;
  }
  const LogArgument argument = log_argument(x);
  const std::int32_t e = scaled + argument.e;
  const double f = argument.f;
  const double s = div(f, add(2.0, f));
  const double z = mul(s, s);
  const double z2 = mul(z, z);
  const double z4 = mul(z2, z2);
  const auto pair = [z](double low, double high) { return add(low, mul(high, z)); };
  const double low = add(pair(1.0 / 3, 1.0 / 5), mul(pair(1.0 / 7, 1.0 / 9), z2));
  const double high = add(pair(1.0 / 11, 1.0 / 13), mul(pair(1.0 / 15, 1.0 / 17), z2));
  const double series = add(add(low, mul(high, z4)), mul(1.0 / 19, mul(z4, z4)));
  const double two_s = add(s, s);
  const double log_m = add(two_s, mul(two_s, mul(z, series)));
  const double ed = static_cast<double>(e);
  return add(mul(ed, ln2_high), add(log_m, mul(ed, ln2_low)));
}

// ln(1 + x), within 3 ulp for x > -1, also where x is far below 1 ulp of 1: with u = 1 + x
// rounded, ln(1 + x) = ln(u) x / (u - 1), which cancels u's rounding. -infinity at -1, NaN
// below -1.
OCC_HOST_DEVICE inline double log1p(double x) {
  const double u = add(1.0, x);
  if (u == 1.0) return x;
  if (!is_finite(u)) return log(u);
  return mul(log(u), div(x, sub(u, 1.0)));
}

// The correction of Stirling's formula, ln k! - ((k + 1/2) ln(k + 1) - (k + 1) + ln sqrt(2 pi)),
// for k >= 0, within 1e-16: tabulated to double precision for k <= 15, and above by the first
// five terms of its asymptotic series in z = k + 1,
//   1/(12 z) - 1/(360 z^3) + 1/(1260 z^5) - 1/(1680 z^7) + 1/(1188 z^9),
// whose next term is below 6e-17 there.
OCC_HOST_DEVICE inline double stirling_correction(std::int32_t k) {
  static constexpr double table[16] = {
      0.08106146679532725822, 0.04134069595540929409, 0.02767792568499833915,
      0.02079067210376509311, 0.01664469118982119216, 0.01387612882307074800,
      0.01189670994589177010, 0.01041126526197209650, 0.00925546218271273292,
      0.00833056343336287126, 0.00757367548795184080, 0.00694284010720952987,
      0.00640899418800420707, 0.00595137011275884774, 0.00555473355196280137,
      0.00520765591960964044};
  if (k <= 15) return table[k];
  const double z = static_cast<double>(std::int64_t{k} + 1);
  const double z2 = mul(z, z);
  constexpr double coefficients[4] = {1.0 / 1680, 1.0 / 1260, 1.0 / 360, 1.0 / 12};
  double series = 1.0 / 1188;
  for (const double c : coefficients) series = sub(c, div(series, z2));
  return div(series, z);
}

}  // namespace occtools::gating::ieee_math
