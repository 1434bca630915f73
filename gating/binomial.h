// Exact binomial variates in a kernel, drawn from a Saru record (or anything copyable with
// draw_double() giving doubles in [0, 1]), with the same draws and results on every backend
// (<gating/ieee_math.h>).
//
// draw(k, p, draws) is the number of successes in k independent trials of probability p, for
// 0 <= k <= 2^31 - 1 and 0 <= p <= 1 (both ends included). It is exact: the only departures
// from the binomial distribution are those of rounding doubles and of draws on a grid of
// 2^-64. With s = min(p, 1 - p) (and k minus the draw of 1 - p where p > 1/2):
//  - k s < 10: inversion, walking up the probabilities from P(0) = (1 - s)^k by their ratio
//    P(j) / P(j - 1) = ((k + 1) / j - 1) s / (1 - s). Costs about k s + 1 steps and one draw.
//  - k s >= 10: BTRD, the transformed rejection with decomposition of
//      W. Hörmann, "The generation of binomial random variates", Journal of Statistical
//      Computation and Simulation 46 (1993) 101-110.
//    Costs a few draws on average (about 1.2 pairs), whatever k is; its rare exact acceptance
//    test uses the project's ln and Stirling correction (ieee_math::log,
//    ieee_math::stirling_correction).
// k = 0, p = 0 and p = 1 draw nothing. A k below 0 or a p outside [0, 1] (or NaN) draws nothing
// and gives `refused` (-1).
//
// Every loop has a cap, so a call ends after a bounded number of draws whatever Draws gives
// (at most 320: 3 for the inversion, 2 per iteration of BTRD). A call that reaches a cap
// gives `capped` (-2) and leaves the draws as they were before it (the sampler draws from a
// copy, so Draws must be copyable, its copy drawing what the original would, as a Saru
// record's does). For draws of a record, uniform on a grid of 2^-64, the chance of reaching a
// cap is below 2^-64 per call:
//  - The inversion walks at most min(k, 200) + 1 probabilities and starts again with a new
//    draw when its draw lies at or beyond their computed sum S; it makes at most
//    inversion_attempts = 3 attempts. In exact arithmetic 1 - S is the chance of more than
//    200 successes of a mean below 10, below (10 e / 201)^201 < 10^-170 (Chernoff). The
//    computed terms are within a relative 10^-10 of the exact ones (P(0) = exp(k ln(1 - s))
//    with |k ln(1 - s)| < 14, to some 80 ulp; each ratio to a relative (k + 1) / (k - j) x
//    8 ulp < 401 x 8 ulp, and at most 200 of them), and the subtractions of the walk lose
//    201 ulp of 1 at most. So an attempt starts again with a chance below 2 10^-10 + 2^-64 <
//    2^-32, and all three do with a chance below 2^-96.
//  - BTRD accepts at once, whatever the second draw, when its first draw v of an iteration is
//    at most u_rv_r = 0.86 v_r, v_r = 0.92 - 4.2 / b, b = 1.15 + 2.53 sqrt(k s (1 - s)):
//    there u = v / v_r - 0.43 lies in [-0.43, 0.43], us = 0.5 - |u| >= 0.07, and with
//    sigma = sqrt(k s (1 - s)) >= sqrt(5) (k s >= 10, s <= 1/2) the candidate
//    (2 a / us + b) u + c lies within 0.845 + 1.86 sigma of c = k s + 0.5 (0 < a < 0.0248 b),
//    inside [0, k + 1) since k s >= sigma^2, k (1 - s) >= 2 sigma^2 and sigma^2 + 0.5 >
//    0.845 + 1.86 sigma for sigma >= sqrt(5). b >= 6.80 gives
//    u_rv_r >= 0.2605, so an iteration rejects with a chance below 0.74, and btrd_iterations
//    = 160 iterations all do with a chance below 0.74^160 < 2^-69.
//
// A Trial holds what depends on p alone, so that a caller who draws many times with one p
// (the multinomial stepper, per entry of its step matrix) prepares it once.
#pragma once

#include "gating/ieee_math.h"
#include "gating/legacy_names.h"
#include "gpu/gpu_qualifiers.h"

#include <cstdint>

namespace occtools::gating::binomial {

// What draw gives for a k below 0 or a p outside [0, 1], and when a loop reached its cap.
inline constexpr std::int32_t refused = -1;
inline constexpr std::int32_t capped = -2;

struct Trial {
  double p = 0.0;        // the success probability, in [0, 1]
  double small_p = 0.0;  // min(p, 1 - p), exactly
  double log_q = 0.0;    // ln(1 - small_p)
  double ratio = 0.0;    // small_p / (1 - small_p), the odds
  bool flipped = false;  // p > 1/2: draw k - B(k, 1 - p)
  bool valid = false;    // p was in [0, 1]
};

OCC_HOST_DEVICE inline Trial trial(double p) {
  Trial t;
  if (!(p >= 0.0 && p <= 1.0)) return t;  // also refuses NaN
  t.p = p;
  t.flipped = p > 0.5;
  t.small_p = t.flipped ? ieee_math::sub(1.0, p) : p;  // exact for p in [1/2, 1]
  t.log_q = ieee_math::log1p(-t.small_p);
  t.ratio = ieee_math::div(t.small_p, ieee_math::sub(1.0, t.small_p));
  t.valid = true;
  return t;
}

namespace detail {

// Where the inversion hands over to BTRD: k s at or above it.
inline constexpr double btrd_mean = 10.0;

// The most successes that the inversion walks to: beyond it the probabilities of k s < 10 are
// below 10^-150.
inline constexpr std::int32_t inversion_limit = 200;

// The most draws the inversion walks from, and the most iterations of BTRD (see the top of
// this header).
inline constexpr std::int32_t inversion_attempts = 3;
inline constexpr std::int32_t btrd_iterations = 160;

// Inversion for k s < 10, s = trial.small_p <= 1/2. The sums of rounded probabilities can fall
// short of 1, so a draw near 1.0 could walk on past k or past inversion_limit: such a walk
// starts again with a new draw. Gives capped after inversion_attempts such walks.
template <typename Draws>
OCC_HOST_DEVICE std::int32_t inversion(std::int32_t k, const Trial& trial, Draws& draws) {
  using namespace ieee_math;
  const double p0 = ieee_math::exp(mul(static_cast<double>(k), trial.log_q));
  const double ratio = trial.ratio;
  const double scaled = mul(static_cast<double>(std::int64_t{k} + 1), ratio);
  for (std::int32_t attempt = 0; attempt < inversion_attempts; ++attempt) {
    double u = draws.draw_double();
    double f = p0;
    for (std::int32_t j = 0; j <= k && j <= detail::inversion_limit; ++j) {
      if (u < f) return j;
      u = sub(u, f);
      f = mul(f, sub(div(scaled, static_cast<double>(j + 1)), ratio));
    }
  }
  return capped;
}

// The constants of BTRD's hat for k trials of s = trial.small_p, k s >= 10.
struct Hat {
  double n, n1, p, r, nr, npq, a, b, c, alpha, v_r, u_rv_r;  // n1 = n + 1
  double inverse_v_r;
  std::int32_t m;
};

OCC_HOST_DEVICE inline Hat hat(std::int32_t k, double s, double odds) {
  using namespace ieee_math;
  Hat h;
  h.n = static_cast<double>(k);
  h.n1 = static_cast<double>(std::int64_t{k} + 1);
  h.p = s;
  const double q = sub(1.0, s);
  h.m = static_cast<std::int32_t>(mul(h.n1, s));  // floor: the product is positive
  h.r = odds;
  h.nr = mul(h.n1, h.r);
  h.npq = mul(mul(h.n, s), q);
  const double spq = ieee_math::sqrt(h.npq);
  h.b = add(1.15, mul(2.53, spq));
  h.a = add(add(-0.0873, mul(0.0248, h.b)), mul(0.01, s));
  h.c = add(mul(h.n, s), 0.5);
  const double inverse_b = div(1.0, h.b);
  h.alpha = mul(add(2.83, mul(5.1, inverse_b)), spq);
  h.v_r = sub(0.92, mul(4.2, inverse_b));
  h.u_rv_r = mul(0.86, h.v_r);
  h.inverse_v_r = div(1.0, h.v_r);
  return h;
}

// BTRD's final test: is ln v at most ln(f(j) / f(m)) of the binomial's probabilities f?
OCC_HOST_DEVICE inline bool below_density(const Hat& h, std::int32_t j, double log_v) {
  using namespace ieee_math;
  const std::int32_t k = static_cast<std::int32_t>(h.n);
  const double md = static_cast<double>(h.m);
  const double jd = static_cast<double>(j);
  const double nm = static_cast<double>(std::int64_t{k} - h.m + 1);
  const double nk = static_cast<double>(std::int64_t{k} - j + 1);
  const double base =
      add(add(mul(add(md, 0.5), ieee_math::log(div(static_cast<double>(h.m + 1), mul(h.r, nm)))),
              stirling_correction(h.m)),
          stirling_correction(k - h.m));
  const double bound =
      sub(sub(add(add(base, mul(h.n1, ieee_math::log(div(nm, nk)))),
                  mul(add(jd, 0.5),
                      ieee_math::log(div(mul(nk, h.r), static_cast<double>(std::int64_t{j} + 1))))),
              stirling_correction(j)),
          stirling_correction(k - j));
  return log_v <= bound;
}

// Is v at most f(j) / f(m), evaluated by the ratios of neighbouring probabilities, for
// |j - m| <= 15?
OCC_HOST_DEVICE inline bool below_density_near_mode(const Hat& h, std::int32_t j, double v) {
  using namespace ieee_math;
  double f = 1.0;
  for (std::int32_t i = h.m + 1; i <= j; ++i)
    f = mul(f, sub(div(h.nr, static_cast<double>(i)), h.r));
  for (std::int32_t i = j + 1; i <= h.m; ++i)
    v = mul(v, sub(div(h.nr, static_cast<double>(i)), h.r));
  return v <= f;
}

// BTRD for k s >= 10; capped after btrd_iterations rejections.
template <typename Draws>
OCC_HOST_DEVICE std::int32_t btrd(std::int32_t k, const Trial& trial, Draws& draws) {
  using namespace ieee_math;
  const Hat h = hat(k, trial.small_p, trial.ratio);
  for (std::int32_t iteration = 0; iteration < btrd_iterations; ++iteration) {
    double v = draws.draw_double();
    double u;
    if (v <= h.u_rv_r) {  // the centre of the hat, accepted at once
      u = sub(mul(v, h.inverse_v_r), 0.43);
      const double us = sub(0.5, u < 0.0 ? -u : u);
      const double j = add(mul(add(div(mul(2.0, h.a), us), h.b), u), h.c);
      if (j >= 0.0 && j < h.n1) return static_cast<std::int32_t>(j);
      continue;
    }
    if (v >= h.v_r) {
      u = sub(draws.draw_double(), 0.5);
    } else {
      u = sub(mul(v, h.inverse_v_r), 0.93);
      u = sub(u < 0.0 ? -0.5 : 0.5, u);
      v = mul(draws.draw_double(), h.v_r);
    }
    const double us = sub(0.5, u < 0.0 ? -u : u);
    if (!(us > 0.0)) continue;  // a draw of 0.0 or 1.0: the hat's edge, probability zero
    const double jd = add(mul(add(div(mul(2.0, h.a), us), h.b), u), h.c);
    if (!(jd >= 0.0 && jd < h.n1)) continue;
    const auto j = static_cast<std::int32_t>(jd);
    v = div(mul(v, h.alpha), add(div(h.a, mul(us, us)), h.b));
    const std::int32_t km = j > h.m ? j - h.m : h.m - j;
    if (km <= 15) {
      if (below_density_near_mode(h, j, v)) return j;
      continue;
    }
    const double log_v = ieee_math::log(v);
    const double kmd = static_cast<double>(km);
    const double rho = mul(
        div(kmd, h.npq), add(div(add(mul(add(div(kmd, 3.0), 0.625), kmd), 1.0 / 6.0), h.npq), 0.5));
    const double t = div(-mul(kmd, kmd), mul(2.0, h.npq));
    if (log_v < sub(t, rho)) return j;
    if (log_v > add(t, rho)) continue;
    if (below_density(h, j, log_v)) return j;
  }
  return capped;
}

}  // namespace detail

// The number of successes in k trials of trial.p (see the top of this header), 0 to k; or,
// with the draws as they were, refused for k < 0 or a trial of a p outside [0, 1] (drawing
// nothing), capped when a loop reached its cap. A caller that passes a valid k and trial can
// take any negative result for capped.
template <typename Draws>
OCC_HOST_DEVICE std::int32_t draw(std::int32_t k, const Trial& trial, Draws& draws) {
  if (k < 0 || !trial.valid) return refused;
  if (k == 0 || trial.small_p == 0.0) return trial.flipped ? k : 0;
  Draws local = draws;  // a copy that the compiler keeps in registers while it draws
  const std::int32_t successes =
      ieee_math::mul(static_cast<double>(k), trial.small_p) < detail::btrd_mean
          ? detail::inversion(k, trial, local)
          : detail::btrd(k, trial, local);
  if (successes < 0) return capped;
  draws = local;
  return trial.flipped ? k - successes : successes;
}

template <typename Draws>
OCC_HOST_DEVICE std::int32_t draw(std::int32_t k, double p, Draws& draws) {
  return draw(k, trial(p), draws);
}

}  // namespace occtools::gating::binomial
