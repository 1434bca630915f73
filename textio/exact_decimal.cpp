/*
 * Turns the magnitude of a finite double, times a power of ten, into decimal digits with integer
 * arithmetic alone, so that the final rounding is the only one. The value is split into mantissa
 * and binary exponent, the mantissa is multiplied by the power of ten, and the exponent is then
 * applied as a shift. Moderate values and scales are handled in 128 bits; the rest take the same
 * steps in a big number of fixed size on the stack.
 */
#include "textio/detail/exact_decimal.h"

#include <algorithm>
#include <bit>

namespace textio::detail {

namespace {

// A finite double's magnitude as mantissa * 2^exponent, the mantissa below 2^53.
struct BinaryValue {
  std::uint64_t mantissa;
  std::int32_t exponent;
};

// Drops the sign. A biased exponent of 0 marks zero and the subnormals, which have no implicit
// leading bit; other values get bit 52 added. For 1.0 the biased exponent is 1023, giving 2^52 *
// 2^-52. Infinity and NaN are not told apart, hence the need for a finite value.
BinaryValue binary_value_of(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t biased_exponent = (bits >> 52) & 0x7ff;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased_exponent == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), static_cast<std::int32_t>(biased_exponent) - 1075};
}

constexpr std::uint64_t ten_to_the(std::int32_t power) {
  std::uint64_t result = 1;
  for (std::int32_t i = 0; i < power; ++i) result *= 10;
  return result;
}

// Largest power of ten in 64 bits, and the chunk of nine digits that fits 32 bits.
constexpr std::int32_t max_power_in_64_bits = 19;
constexpr std::uint32_t nine_digits = 1'000'000'000;

// Writes nothing for 0, which gives the empty result of a value that rounds to zero.
std::size_t put_digits(std::uint64_t value, char* digits) {
  char reversed[20];
  std::size_t count = 0;
  while (value != 0) {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  std::reverse_copy(reversed, reversed + count, digits);
  return count;
}

void put_padded_digits(std::uint64_t value, std::size_t count, char* digits) {
  for (std::size_t i = count; i-- > 0;) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// The common case: a value below 2^53 in magnitude and a scale of at most 19 digits, where
// the scaled mantissa fits 117 bits.
bool fits_128_bits(const BinaryValue& binary, std::int32_t scale) {
  return scale <= max_power_in_64_bits && binary.exponent <= 0;
}

std::size_t digits_in_128_bits(const BinaryValue& binary, std::int32_t scale, char* digits) {
  using Natural128 = unsigned __int128;
  const Natural128 scaled = Natural128{binary.mantissa} * ten_to_the(scale);
  const std::int32_t shift = -binary.exponent;
  Natural128 rounded;
  // Without a shift there is no half to add, and shift - 1 would be negative. Otherwise half a
  // unit is added before the shift: 2.5 at scale 0 has mantissa 5 * 2^50 and shift 51, and (5 *
  // 2^50 + 2^50) >> 51 is 3.
  if (shift == 0)
    rounded = scaled;
  else if (shift >= 118)  // scaled < 2^117, so the value is below one half
    rounded = 0;
  else
    rounded = (scaled + (Natural128{1} << (shift - 1))) >> shift;
  if (static_cast<std::uint64_t>(rounded >> 64) == 0)
    return put_digits(static_cast<std::uint64_t>(rounded), digits);
  constexpr std::uint64_t chunk = ten_to_the(max_power_in_64_bits);
  // Here rounded is at least 2^64, which exceeds 10^19, so the high part is nonzero and the result
  // starts without a zero. The low part is padded to keep its own leading zeros.
  const std::size_t high = put_digits(static_cast<std::uint64_t>(rounded / chunk), digits);
  put_padded_digits(static_cast<std::uint64_t>(rounded % chunk), max_power_in_64_bits,
                    digits + high);
  return high + max_power_in_64_bits;
}

// A natural number of fixed capacity, enough for the largest double times 10^max_decimal_scale.
class BigNatural {
 public:
  explicit BigNatural(std::uint64_t value) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    size_ = 2;
    trim();
  }

  bool is_zero() const { return size_ == 0; }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void shift_left(std::uint32_t bits) {
    if (is_zero()) return;
    const std::size_t limb_shift = bits / 32;
    const std::uint32_t bit_shift = bits % 32;
    // The extra limb receives the bits pushed out of the top one; trim() drops it if it stays
    // zero.
    limbs_[size_] = 0;
    // Runs from the top down so that each limb is read before it is overwritten. A bit shift of 0
    // is handled apart, since shifting a 32-bit limb by 32 is undefined.
    for (std::size_t i = size_ + 1; i-- > 0;) {
      const std::uint32_t low = i > 0 && bit_shift != 0 ? limbs_[i - 1] >> (32 - bit_shift) : 0;
      const std::uint32_t high = bit_shift != 0 ? limbs_[i] << bit_shift : limbs_[i];
      limbs_[i + limb_shift] = high | low;
    }
    std::fill(limbs_, limbs_ + limb_shift, 0u);
    size_ += limb_shift + 1;
    trim();
  }

  void shift_right(std::uint32_t bits) {
    const std::size_t limb_shift = bits / 32;
    const std::uint32_t bit_shift = bits % 32;
    if (limb_shift >= size_) {
      size_ = 0;
      return;
    }
    const std::size_t new_size = size_ - limb_shift;
    for (std::size_t i = 0; i < new_size; ++i) {
      const std::uint32_t low = limbs_[i + limb_shift] >> bit_shift;
      const std::uint32_t high = bit_shift != 0 && i + limb_shift + 1 < size_
                                     ? limbs_[i + limb_shift + 1] << (32 - bit_shift)
                                     : 0;
      limbs_[i] = low | high;
    }
    size_ = new_size;
    trim();
  }

  void add_power_of_two(std::uint32_t bit) {
    const std::size_t limb = bit / 32;
    while (size_ <= limb) limbs_[size_++] = 0;
    std::uint64_t carry = std::uint64_t{1} << (bit % 32);
    for (std::size_t i = limb; carry != 0; ++i) {
      if (i == size_) limbs_[size_++] = 0;
      const std::uint64_t sum = std::uint64_t{limbs_[i]} + carry;
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }

  // Divides in place and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = size_; i-- > 0;) {
      // The remainder is below the divisor, so each quotient fits one limb.
      const std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    trim();
    return static_cast<std::uint32_t>(remainder);
  }

 private:
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  // 53 mantissa bits, 971 bits of the largest binary exponent, the bits of 10^max_scale
  // (at most 3.33 per digit), and room for the shifts.
  static constexpr std::size_t capacity =
      (53 + 971 + (static_cast<std::size_t>(max_decimal_scale) * 3322 + 999) / 1000) / 32 + 3;
  // Least significant limb first. Only the limbs below size_ hold a value; between operations the
  // top one is nonzero, and zero has size_ 0.
  std::uint32_t limbs_[capacity];
  std::size_t size_;
};

// Uses up the number: each division yields nine digits, lowest first. The top chunk is written
// unpadded and the others padded, so 5000000007 gives the chunks 7 and 5, written as 5 and
// 000000007.
std::size_t put_big_digits(BigNatural& number, char* digits) {
  constexpr std::size_t max_chunks = scaled_digits_capacity(max_decimal_scale) / 9 + 1;
  std::uint32_t chunks[max_chunks];
  std::size_t count = 0;
  while (!number.is_zero()) chunks[count++] = number.divide(nine_digits);
  if (count == 0) return 0;
  std::size_t length = put_digits(chunks[count - 1], digits);
  for (std::size_t i = count - 1; i-- > 0;) {
    put_padded_digits(chunks[i], 9, digits + length);
    length += 9;
  }
  return length;
}

std::size_t digits_in_big_natural(const BinaryValue& binary, std::int32_t scale, char* digits) {
  BigNatural number(binary.mantissa);
  // Scale 20 multiplies by 10^9, 10^9 and 10^2, each factor within 32 bits.
  for (std::int32_t left = scale; left > 0; left -= 9)
    number.multiply(static_cast<std::uint32_t>(ten_to_the(std::min(left, 9))));
  if (binary.exponent >= 0) {
    number.shift_left(static_cast<std::uint32_t>(binary.exponent));
  } else {
    const auto shift = static_cast<std::uint32_t>(-binary.exponent);
    // Adds half of the unit that remains after the shift, which is at least 1 here.
    number.add_power_of_two(shift - 1);
    number.shift_right(shift);
  }
  return put_big_digits(number, digits);
}

}  // namespace

std::size_t scaled_rounded_digits(double value, std::int32_t scale, char* digits) {
  const BinaryValue binary = binary_value_of(value);
  if (binary.mantissa == 0) return 0;
  if (fits_128_bits(binary, scale)) return digits_in_128_bits(binary, scale, digits);
  return digits_in_big_natural(binary, scale, digits);
}

}  // namespace textio::detail
