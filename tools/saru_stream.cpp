// Writes libgpurng's streams (or the std::mt19937_64 baseline) to standard output as raw
// 32-bit words for the statistical batteries, e.g. `saru_stream layout | dieharder -a -g 200`.
#include <csignal>
#include <cstdio>
#include <memory>
#include <span>

#include "tools/baseline_order.h"
#include "tools/saru_orders.h"
#include "tools/stream_options.h"
#include "tools/word_writer.h"

namespace {

// Generators of the layout order: thread indices 0 .. 2^16 - 1.
constexpr std::int32_t layout_generators = std::int32_t{1} << 16;

std::unique_ptr<word_source::WordSource> source_for(const stream_options::Options& options) {
  using stream_options::Order;
  switch (options.order) {
    case Order::single: return std::make_unique<saru_orders::LayoutOrder>(1, options.seed);
    case Order::layout:
      return std::make_unique<saru_orders::LayoutOrder>(layout_generators, options.seed);
    case Order::seedbit:
      return std::make_unique<saru_orders::SeedBitOrder>(options.seed, options.bit);
    case Order::mt19937_64:
      return std::make_unique<baseline_order::Mt19937Order>(
          static_cast<std::uint32_t>(options.seed));
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = stream_options::parse(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (const auto* complaint = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "saru_stream: %s\n%s", complaint->c_str(),
                 stream_options::usage().c_str());
    return 2;
  }
  // A reader that closes the pipe ends an endless stream: see it as EPIPE, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const auto source = source_for(std::get<stream_options::Options>(parsed));
  const auto outcome =
      word_writer::write_words(*source, std::get<stream_options::Options>(parsed).words, 1);
  return outcome == word_writer::Outcome::write_failed ? 1 : 0;
}
