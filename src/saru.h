// Saru: a small pseudo-random number generator whose whole state is two 32-bit words, a
// linear congruential generator and a Weyl sequence that advance together and are mixed into
// every output. The same definitions serve host and device code and give the same bits on
// both.
#pragma once

#include "src/gpu.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct alignas(8) Saru {
  std::uint32_t lcg_state;
  std::uint32_t weyl_state;

  Saru() = default;

  // Seeds a record from two words: the device random stream seeds generator i with (i, seed).
  GPU_HOST_DEVICE Saru(std::uint32_t seed1, std::uint32_t seed2) {
    std::uint32_t a = seed1;
    std::uint32_t b = seed2;
    b += a << 16;
    a += b << 11;
    b += sar(a, 7);
    const std::uint32_t t = sar(b, 3);  // b before the multiplication; it enters a below
    b *= 0xA5366B4Du;
    b ^= b >> 10;
    b ^= sar(b, 19);
    a ^= t;
    a += b ^ 0x6D2D4E11u;
    const std::uint32_t x = a ^ sar(a, 14);
    const std::uint32_t s = x * 0x79DEDEA3u;
    const std::uint32_t w = (s + b) ^ sar(s, 8);
    lcg_state = s + w * (w ^ 0xDDDF97F5u);
    weyl_state = 0xABCB96F7u + (w >> 1);
  }

  // Seeds a record from three words. Each field is its own chain over all three seeds,
  // fed in a different order and keyed differently:
  //   lcg_state  = spread(spread(spread(seed1 ^ K1) + seed2) ^ seed3)
  //   weyl_state = spread(spread(spread(seed3 ^ K2) + seed1) ^ seed2)
  // spread is an invertible xor-shift-multiply mix in which every input bit moves about half
  // of the output bits. Each step of a chain, with the other seeds fixed, is a bijection of
  // the seed it takes in, so changing any bit of any seed always changes both fields.
  GPU_HOST_DEVICE Saru(std::uint32_t seed1, std::uint32_t seed2, std::uint32_t seed3)
      : lcg_state(spread(spread(spread(seed1 ^ 0x3C6EF372u) + seed2) ^ seed3)),
        weyl_state(spread(spread(spread(seed3 ^ 0x9E3779B9u) + seed1) ^ seed2)) {}

  // Advances the record by one step and returns a double in [0, 1].
  //
  // The result is the 64-bit fraction ((u ^ 2^31) * 2^32 + (lcg_state ^ 2^31)) / 2^64,
  // rounded once to the nearest double, ties to even. It is formed as high + low with
  //   high = int(u) * 2^-32 + (0.5 + 2^-33)      = (u ^ 2^31) * 2^-32 + 2^-33
  //   low  = int(lcg_state) * 2^-64               = (lcg_state ^ 2^31) * 2^-64 - 2^-33
  // Both products scale by a power of two and high's sum needs at most 33 significant bits,
  // so everything before the final addition is exact and that addition is the one rounding.
  // Whether the compiler fuses a product and a sum into a multiply-add (as nvcc does on the
  // device) therefore changes no bit of the result.
  GPU_HOST_DEVICE double draw_double() {
    lcg_state = lcg_state * 0x4BEB5D59u + 0x2600E1F7u;
    // The Weyl correction is added exactly when the old top bit is set: a mask, no branch.
    weyl_state = weyl_state + 0x8009D14Bu + (sar(weyl_state, 31) & 0xDA879ADDu);
    const std::uint32_t v = (lcg_state ^ (lcg_state >> 26)) + weyl_state;
    const std::uint32_t u = (v ^ (v >> 20)) * 0x6957F5A7u;
    const double high = signed_value(u) * 0x1p-32 + (0.5 + 0x1p-33);
    return signed_value(lcg_state) * 0x1p-64 + high;
  }

 private:
  // The word read as a two's-complement integer and shifted right with copies of its sign.
  GPU_HOST_DEVICE static std::uint32_t sar(std::uint32_t x, int s) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> s);
  }

  GPU_HOST_DEVICE static double signed_value(std::uint32_t x) {
    return static_cast<double>(static_cast<std::int32_t>(x));
  }

  GPU_HOST_DEVICE static std::uint32_t spread(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
  }
};

static_assert(sizeof(Saru) == 8 && alignof(Saru) == 8,
              "a Saru record is its two 32-bit words, moved as one 64-bit word");
static_assert(std::is_trivially_copyable_v<Saru>, "Saru records are copied as plain bytes");
static_assert(std::is_standard_layout_v<Saru>, "Saru's fields are lcg_state, then weyl_state");
static_assert(offsetof(Saru, weyl_state) == 4, "weyl_state follows lcg_state");
