// Saru, libgpurng's random-number generator, for users' own kernels as well as the library's.
//
// A record is two 32-bit words, a linear congruential generator and a Weyl sequence that
// advance together and are mixed into every output. The same definitions compile for host
// and device code (through <gpu/gpu.h>) and give the same bits on both.
//
// Drawing from libgpurng's records in a kernel. init_saru(count, seed) (<gpurng/gpurng.h>)
// leaves record i, Saru(i, seed), at states[i] in device memory, where the draw functions
// gen_rand_saru_c1060 and gen_rand_saru_c2050 advance it by one step per double. A thread of a
// kernel of one's own may do the same with record i:
//
//   Saru saru = states[i];                 // load it
//   const double u = saru.draw_double();   // draw as often as needed
//   states[i] = saru;                      // store it back
//
// and its draws are exactly the next ones of generator i's sequence: the draw functions called
// after it go on from where it stopped, and it goes on from where they stopped, with no draw
// left out or repeated. A record belongs to one thread at a time. A kernel that does not store
// the record back leaves the generator where it was, so the same draws come again.
//
// The record: lcg_state, then weyl_state, 8 bytes aligned to 8, trivially copyable, and every
// pair of words is a valid state.
//  Saru(seed1, seed2)         the record that init_saru gives generator seed1 under seed seed2
//  Saru(seed1, seed2, seed3)  a record seeded from three words
//  draw_double()              advances the record by one step and returns a double in [0, 1]:
//                             0.0 comes with probability 2^-64 and 1.0 with 2^-54, so code that
//                             must avoid either end tests for it
//  draw_word()                the same step, returning the 64-bit word that draw_double rounds,
//                             for comparisons in integers (saru::last_word_below)
//  draw_words<K>(words)       K steps at once: the words of K calls of draw_word
#pragma once

#include "gpu/gpu_qualifiers.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace saru {

// The word read as a two's-complement integer and shifted right with copies of its sign.
OCC_HOST_DEVICE constexpr std::uint32_t sar(std::uint32_t x, int s) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> s);
}

// The double nearest (ties to even) to the 64-bit fraction
// ((high ^ 2^31) * 2^32 + (low ^ 2^31)) / 2^64, a value in [0, 1].
//
// It is the sum of two exact terms, (high ^ 2^31) * 2^-32 and (low ^ 2^31) * 2^-64: each word
// converts to double exactly, a product by a power of two only lowers the exponent (and every
// nonzero term, 2^-64 or more, is a normal double), so the one addition is the one rounding.
// A single sum leaves a compiler nothing to reassociate, and fusing either product into it
// rounds the same exact value once, so the bits are the same under whatever floating-point
// flags the includer uses (-ffast-math, -funsafe-math-optimizations, -fassociative-math,
// nvcc's --use_fast_math) and on host and device alike. (A conversion of the whole 64-bit
// fraction gives the same bits, but x86-64 has no unsigned 64-bit conversion before
// AVX-512, and the branch that compilers put in its place misses on half of the draws.)
// On the device the products and the sum are __dmul_rn and __dadd_rn, which nvcc never fuses:
// the bits would be the same, but a kernel's code then does not depend on -fmad either.
OCC_HOST_DEVICE constexpr double fraction_double(std::uint32_t high, std::uint32_t low) {
  const double high_word = static_cast<double>(high ^ 0x80000000u);
  const double low_word = static_cast<double>(low ^ 0x80000000u);
#if defined(__CUDA_ARCH__)
  if (!__builtin_is_constant_evaluated())
    return __dadd_rn(__dmul_rn(high_word, 0x1p-32), __dmul_rn(low_word, 0x1p-64));
#endif
  return high_word * 0x1p-32 + low_word * 0x1p-64;
}

// The ends of [0, 1] and the ties of the one rounding.
static_assert(fraction_double(0x80000000u, 0x80000000u) == 0.0);
static_assert(fraction_double(0x80000000u, 0x80000001u) == 0x1p-64);
static_assert(fraction_double(0x7FFFFFFFu, 0x7FFFFFFFu) == 1.0);
static_assert(fraction_double(0x7FFFFFFFu, 0x7FFFFC00u) == 1.0,
              "half way between 1 - 2^-53 and 1 rounds to the even 1");
static_assert(fraction_double(0x7FFFFFFFu, 0x7FFFF400u) == 1.0 - 0x1p-52,
              "half way between 1 - 2^-52 and 1 - 2^-53 rounds to the even 1 - 2^-52");

// An invertible xor-shift-multiply mix in which every input bit moves about half of the
// output bits.
OCC_HOST_DEVICE inline std::uint32_t spread(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// The generator's two sequences and its output, one step at a time.
inline constexpr std::uint32_t lcg_multiplier = 0x4BEB5D59u;
inline constexpr std::uint32_t lcg_increment = 0x2600E1F7u;

OCC_HOST_DEVICE constexpr std::uint32_t next_lcg(std::uint32_t lcg) {
  return lcg * lcg_multiplier + lcg_increment;
}

// The Weyl correction is added exactly when the old top bit is set: a mask, no branch.
OCC_HOST_DEVICE constexpr std::uint32_t next_weyl(std::uint32_t weyl) {
  return weyl + 0x8009D14Bu + (sar(weyl, 31) & 0xDA879ADDu);
}

// The mixed output u of a step, from the step's new states: x, then u = x m modulo 2^32.
inline constexpr std::uint32_t output_multiplier = 0x6957F5A7u;

OCC_HOST_DEVICE constexpr std::uint32_t premixed(std::uint32_t lcg, std::uint32_t weyl) {
  const std::uint32_t v = (lcg ^ (lcg >> 26)) + weyl;
  return v ^ (v >> 20);
}

OCC_HOST_DEVICE constexpr std::uint32_t mixed(std::uint32_t lcg, std::uint32_t weyl) {
  return premixed(lcg, weyl) * output_multiplier;
}

// The 64-bit word whose fraction a step's draw rounds, from the step's new states: the mixed
// output u and the new lcg_state, each top bit inverted, u in the upper half. On the host, u's
// last multiplication is made in the upper half directly, x (m 2^32) = (x m mod 2^32) 2^32
// modulo 2^64, one 64-bit multiplication in place of a multiplication and a shift; a GPU, whose
// 64-bit words are pairs of 32-bit registers, multiplies in 32 bits.
OCC_HOST_DEVICE constexpr std::uint64_t word_of(std::uint32_t lcg, std::uint32_t weyl) {
#if defined(__CUDA_ARCH__)
  return std::uint64_t{mixed(lcg, weyl) ^ 0x80000000u} << 32 | (lcg ^ 0x80000000u);
#else
  const std::uint64_t upper =
      std::uint64_t{premixed(lcg, weyl)} * (std::uint64_t{output_multiplier} << 32);
  return (upper ^ (std::uint64_t{1} << 63)) | (lcg ^ 0x80000000u);
#endif
}

// k steps of the linear congruential sequence at once: lcg_k = multiplier_k lcg + increment_k,
// modulo 2^32. Scalars, so that device code may use them as constants.
constexpr std::uint32_t lcg_jump_multiplier_of(int k) {
  std::uint32_t multiplier = 1;
  for (int i = 0; i < k; ++i) multiplier *= lcg_multiplier;
  return multiplier;
}

constexpr std::uint32_t lcg_jump_increment_of(int k) {
  std::uint32_t increment = 0;
  for (int i = 0; i < k; ++i) increment = increment * lcg_multiplier + lcg_increment;
  return increment;
}

template <int k>
inline constexpr std::uint32_t lcg_jump_multiplier = lcg_jump_multiplier_of(k);
template <int k>
inline constexpr std::uint32_t lcg_jump_increment = lcg_jump_increment_of(k);

static_assert(lcg_jump_multiplier<1> == lcg_multiplier && lcg_jump_increment<1> == lcg_increment);
static_assert(lcg_jump_multiplier<2> * 7u + lcg_jump_increment<2> == next_lcg(next_lcg(7u)),
              "two steps at once are two steps");
static_assert(word_of(0x12345678u, 0x9ABCDEF0u) ==
                  (std::uint64_t{mixed(0x12345678u, 0x9ABCDEF0u) ^ 0x80000000u} << 32 |
                   (0x12345678u ^ 0x80000000u)),
              "the word's upper half is the mixed output, top bit inverted");

}  // namespace saru

struct alignas(8) Saru {
  std::uint32_t lcg_state;
  std::uint32_t weyl_state;

  Saru() = default;

  // Seeds a record from two words: the device random stream seeds generator i with (i, seed).
  OCC_HOST_DEVICE Saru(std::uint32_t seed1, std::uint32_t seed2) {
    std::uint32_t a = seed1;
    std::uint32_t b = seed2;
    b += a << 16;
    a += b << 11;
    b += saru::sar(a, 7);
    const std::uint32_t t = saru::sar(b, 3);  // b before the multiplication; it enters a below
    b *= 0xA5366B4Du;
    b ^= b >> 10;
    b ^= saru::sar(b, 19);
    a ^= t;
    a += b ^ 0x6D2D4E11u;
    const std::uint32_t x = a ^ saru::sar(a, 14);
    const std::uint32_t s = x * 0x79DEDEA3u;
    const std::uint32_t w = (s + b) ^ saru::sar(s, 8);
    lcg_state = s + w * (w ^ 0xDDDF97F5u);
    weyl_state = 0xABCB96F7u + (w >> 1);
  }

  // Seeds a record from three words. Each field is its own chain over all three seeds,
  // fed in a different order and keyed differently:
  //   lcg_state  = spread(spread(spread(seed1 ^ 0x3C6EF372) + seed2) ^ seed3)
  //   weyl_state = spread(spread(spread(seed3 ^ 0x9E3779B9) + seed1) ^ seed2)
  // with the invertible saru::spread. With the other seeds fixed, each chain is a bijection
  // of each seed it takes in, so changing any bit of any seed always changes both fields,
  // and spread's avalanche makes the two fields unrelated.
  OCC_HOST_DEVICE Saru(std::uint32_t seed1, std::uint32_t seed2, std::uint32_t seed3)
      : lcg_state(saru::spread(saru::spread(saru::spread(seed1 ^ 0x3C6EF372u) + seed2) ^ seed3)),
        weyl_state(saru::spread(saru::spread(saru::spread(seed3 ^ 0x9E3779B9u) + seed1) ^ seed2)) {}

  // Advances the record by one step and returns a double in [0, 1]: the double nearest to
  // the 64-bit fraction whose upper word is the mixed output u (top bit inverted) and whose
  // lower word is the new lcg_state (top bit inverted).
  OCC_HOST_DEVICE double draw_double() {
    const std::uint32_t u = advance();  // before lcg_state is read: it advances it
    return saru::fraction_double(u, lcg_state);
  }

  // Advances the record by one step, as draw_double does, and returns the 64-bit word F whose
  // fraction F / 2^64 that draw would round: draw_double() == double(F / 2^64), nearest, ties
  // to even. The draw's value is a non-decreasing function of F, so a draw is compared with a
  // bound b exactly by comparing F with saru::last_word_below(b), in integers only:
  //   draw_double() < b   exactly when   draw_word() <= saru::last_word_below(b).
  OCC_HOST_DEVICE std::uint64_t draw_word() {
    step();
    return saru::word_of(lcg_state, weyl_state);
  }

  // Advances the record by K steps and writes to words[0..K - 1] the words of K calls of
  // draw_word, in order: the same words, and the record left where those calls leave it. Each
  // step's linear congruential state is made from the first by the K-step jumps, so that the K
  // words wait on each other only through the Weyl sequence's short chain of additions, not
  // through a chain of K multiplications.
  template <int K>
  OCC_HOST_DEVICE void draw_words(std::uint64_t (&words)[K]) {
    static_assert(K >= 1, "a block of at least one word");
    draw_words_of(words, std::make_integer_sequence<int, K>{});
  }

 private:
  // One step of both sequences.
  OCC_HOST_DEVICE void step() {
    lcg_state = saru::next_lcg(lcg_state);
    weyl_state = saru::next_weyl(weyl_state);
  }

  // One step of both sequences; returns the mixed output u.
  OCC_HOST_DEVICE std::uint32_t advance() {
    step();
    return saru::mixed(lcg_state, weyl_state);
  }

  template <int... k>
  OCC_HOST_DEVICE void draw_words_of(std::uint64_t (&words)[sizeof...(k)],
                                     std::integer_sequence<int, k...>) {
    const std::uint32_t first = lcg_state;
    std::uint32_t weyl = weyl_state;
    const auto draw = [&](std::uint32_t lcg) {
      weyl = saru::next_weyl(weyl);
      return saru::word_of(lcg, weyl);
    };
    ((words[k] = draw(first * saru::lcg_jump_multiplier<k + 1> + saru::lcg_jump_increment<k + 1>)),
     ...);
    constexpr int steps = sizeof...(k);
    lcg_state = first * saru::lcg_jump_multiplier<steps> + saru::lcg_jump_increment<steps>;
    weyl_state = weyl;
  }
};

namespace saru {

// The largest word F whose draw, double(F / 2^64) rounded to nearest with ties to even, is
// below `bound`: draw_double() < bound exactly when draw_word() <= last_word_below(bound).
// Requires bound > 0 (every draw is at least 0, so no word is below 0). A bound above 1, such
// as a table's sentinel 2, gives 2^64 - 1: every word.
//
// Why it is exact. Let b = M 2^E with M an integer in [2^52, 2^53) (b normal, as every bound
// of at least 2^-1022 is), and let p be the double below b. A value x rounds to b or above
// exactly when x > (p + b) / 2, or x equals that midpoint and b's M is even (ties go to the
// even neighbour). The midpoint times 2^64 is K 2^s with K odd: K = 2M - 1, s = E + 63 when
// M > 2^52 (p = b - 2^E); K = 4M - 1, s = E + 62 when M = 2^52 (p = b - 2^(E-1)). So the
// first word T that rounds to b or above is K 2^s (or K 2^s + 1 when M is odd) for s >= 0,
// where the midpoint is a whole word, and floor(K 2^s) + 1 for s < 0, where it is not; and
// the answer is T - 1. Bounds at or below 2^-64 give T = 1 (the word 1 is 2^-64 already), and
// bounds whose T would pass 2^64 give every word. tests/gpurng checks T - 1, T and T + 1 of
// many bounds against fraction_double itself.
OCC_HOST_DEVICE constexpr std::uint64_t last_word_below(double bound) {
  constexpr std::uint64_t every_word = ~std::uint64_t{0};
  if (bound > 1.0) return every_word;
  if (bound <= 0x1p-64) return 0;
  const auto bits = __builtin_bit_cast(std::uint64_t, bound);   // std::bit_cast is host-only
  const auto exponent = static_cast<std::int32_t>(bits >> 52);  // biased; bound is normal here
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const std::int32_t e = exponent - 1075;  // bound = m 2^e
  const bool power_of_two = m == std::uint64_t{1} << 52;
  const std::uint64_t k = power_of_two ? 4 * m - 1 : 2 * m - 1;
  const std::int32_t s = power_of_two ? e + 62 : e + 63;
  if (s >= 0) {  // the midpoint is the whole word k 2^s; s <= 11 here, since bound <= 1
    const std::uint64_t midpoint = k << s;
    const bool tie_rounds_up = (m & 1) == 0;
    return tie_rounds_up ? midpoint - 1 : midpoint;
  }
  return k >> -s;  // floor of the midpoint, which is not a whole word
}

static_assert(last_word_below(1.0) == ~std::uint64_t{0} - 1024,
              "the words from 2^64 - 1024 up round to 1");
static_assert(last_word_below(2.0) == ~std::uint64_t{0});
static_assert(last_word_below(0.5) == (std::uint64_t{1} << 63) - 513,
              "0.5 - 2^-55, half way below 0.5, rounds to the even 0.5");
static_assert(last_word_below(0x1p-64) == 0);

}  // namespace saru

static_assert(sizeof(Saru) == 8 && alignof(Saru) == 8,
              "a Saru record is its two 32-bit words, moved as one 64-bit word");
static_assert(std::is_trivially_copyable_v<Saru>, "Saru records are copied as plain bytes");
static_assert(std::is_standard_layout_v<Saru>, "Saru's fields are lcg_state, then weyl_state");
static_assert(offsetof(Saru, weyl_state) == 4, "weyl_state follows lcg_state");
