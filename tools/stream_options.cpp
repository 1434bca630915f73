/*
 * Turns the arguments after the program name into an Options value or a one-sentence complaint,
 * and holds the usage text. The first argument must name the order; the rest are read as
 * name-value pairs, which apply writes one by one into the same Options. Numbers go through
 * integer_in, which refuses malformed and out-of-range text alike. Parsing stops at the first
 * complaint, so a partly filled Options never leaves parse.
 */
#include "tools/stream_options.h"

#include <charconv>
#include <string_view>

namespace stream_options {
namespace {

struct OrderName {
  std::string_view name;
  Order order;
};

constexpr OrderName order_names[] = {
    {"single", Order::single},
    {"layout", Order::layout},
    {"seedbit", Order::seedbit},
    {"mt19937_64", Order::mt19937_64},
};

// The whole of `text` as an integer in [low, high], or nothing.
std::optional<std::int64_t> integer_in(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t value = 0;
  // from_chars stops at the first character that does not fit, so "12x" parses as 12 with end
  // short of the text; comparing end with the text's end rejects it. Empty text and values beyond
  // 64 bits come back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<Order> order_named(std::string_view name) {
  for (const OrderName& entry : order_names) {
    if (entry.name == name) return entry.order;
  }
  return std::nullopt;
}

// Applies one "--name value" pair; returns the complaint when the pair is not acceptable.
std::optional<std::string> apply(Options& options, std::string_view name, std::string_view value) {
  if (name == "--seed") {
    // Seeds enter as 32-bit patterns: -2147483648 .. 4294967295 are all accepted.
    const auto seed = integer_in(value, INT32_MIN, UINT32_MAX);
    if (!seed)
      return "--seed needs an integer from -2147483648 to 4294967295, not '" + std::string(value) +
             "'";
    // The cast to uint32_t reduces modulo 2^32, so -1 and 4294967295 both give the all-ones
    // pattern and are stored as seed -1.
    options.seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(*seed));
  } else if (name == "--bit") {
    const auto bit = integer_in(value, 0, 31);
    if (!bit) return "--bit needs an integer from 0 to 31, not '" + std::string(value) + "'";
    options.bit = static_cast<int>(*bit);
  } else if (name == "--words") {
    // Zero is refused, and the upper limit is that of the signed type integer_in works in, so the
    // cast below cannot change the value.
    const auto count = integer_in(value, 1, INT64_MAX);
    if (!count) return "--words needs a positive integer, not '" + std::string(value) + "'";
    options.words = static_cast<std::uint64_t>(*count);
  } else {
    return "unknown option '" + std::string(name) + "'";
  }
  return std::nullopt;
}

}  // namespace

std::variant<Options, std::string> parse(std::span<const char* const> args) {
  if (args.empty()) return std::string("no stream order given");
  Options options;
  const auto order = order_named(args[0]);
  if (!order) return "unknown stream order '" + std::string(args[0]) + "'";
  options.order = *order;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    // Must come before args[i + 1] is read: with two arguments, i is 1 and index 2 is past the
    // end. A repeated option is applied again, so its last value wins.
    if (i + 1 == args.size()) return "option '" + std::string(args[i]) + "' needs a value";
    if (auto complaint = apply(options, args[i], args[i + 1])) return *complaint;
  }
  return options;
}

std::string usage() {
  return "usage: saru_stream ORDER [--seed S] [--bit B] [--words N]\n"
         "  ORDER  single      generator 0's own sequence under seed S\n"
         "         layout      the output array of 65536 generators under seed S, in its own "
         "order\n"
         "         seedbit     generator 0 under seeds S and S^(1<<B), word by word in turn\n"
         "         mt19937_64  the baseline: std::mt19937_64 seeded with S\n"
         "  --seed S   common seed, -2147483648..4294967295 (default 0)\n"
         "  --bit B    seed bit flipped by seedbit, 0..31 (default 0)\n"
         "  --words N  write N 32-bit words and stop (default: write until the reader closes)\n";
}

}  // namespace stream_options
