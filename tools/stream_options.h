// The command line of saru_stream: which stream order to write, under which seed, how long.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace stream_options {

enum class Order { single, layout, seedbit, mt19937_64 };

struct Options {
  Order order = Order::layout;
  std::int32_t seed = 0;               // the common seed (its bit pattern for mt19937_64)
  int bit = 0;                         // the seed bit flipped by the seedbit order
  std::optional<std::uint64_t> words;  // bounded mode: this many words; endless without
};

// The options, or the message that says what was wrong with the command line.
std::variant<Options, std::string> parse(std::span<const char* const> args);

// The usage text, one line per form and option.
std::string usage();

}  // namespace stream_options
