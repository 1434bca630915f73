/*
 * Feeds argument lists to the option parser and checks its two outcomes, which share one variant:
 * the options read or an error message. Each test asserts which alternative is held before using
 * it, since std::get throws on the other one.
 */
#include "tools/stream_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using stream_options::Order;

std::variant<stream_options::Options, std::string> parse(std::vector<const char*> args) {
  return stream_options::parse(args);
}

TEST(StreamOptions, ReadsOrderSeedBitAndBound) {
  const auto parsed = parse({"seedbit", "--seed", "4294967295", "--bit", "31", "--words", "1000"});
  // The streamed std::get runs only when the assertion fails, that is, when the variant holds the
  // message.
  ASSERT_TRUE(std::holds_alternative<stream_options::Options>(parsed))
      << std::get<std::string>(parsed);
  const auto& options = std::get<stream_options::Options>(parsed);
  EXPECT_EQ(options.order, Order::seedbit);
  // 4294967295 is 2^32 - 1, all 32 bits set, which reads as -1 in a signed 32-bit integer.
  EXPECT_EQ(options.seed, -1);  // the library's seeds are 32-bit patterns
  EXPECT_EQ(options.bit, 31);
  EXPECT_EQ(options.words, 1000u);
}

TEST(StreamOptions, DefaultsToSeedZeroAndAnEndlessStream) {
  const auto parsed = parse({"mt19937_64"});
  ASSERT_TRUE(std::holds_alternative<stream_options::Options>(parsed));
  const auto& options = std::get<stream_options::Options>(parsed);
  EXPECT_EQ(options.order, Order::mt19937_64);
  EXPECT_EQ(options.seed, 0);
  // An endless stream is an absent count, not a count of zero, which the parser refuses.
  EXPECT_FALSE(options.words.has_value());
}

TEST(StreamOptions, NamesWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    std::string message;
  };
  // Several values lie one step past a limit: 4294967296 for the seed, 32 for the bit, 0 for the
  // words. With 12x, the leading digits do not make a number acceptable.
  const Case cases[] = {
      {{}, "no stream order given"},
      {{"pairs"}, "unknown stream order 'pairs'"},
      {{"layout", "--seed"}, "option '--seed' needs a value"},
      {{"layout", "--seed", "4294967296"},
       "--seed needs an integer from -2147483648 to 4294967295, not '4294967296'"},
      {{"layout", "--seed", "12x"},
       "--seed needs an integer from -2147483648 to 4294967295, not '12x'"},
      {{"seedbit", "--bit", "32"}, "--bit needs an integer from 0 to 31, not '32'"},
      {{"single", "--words", "0"}, "--words needs a positive integer, not '0'"},
      {{"single", "--count", "4"}, "unknown option '--count'"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
  }
}

}  // namespace
