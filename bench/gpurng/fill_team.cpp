// A piece is claimed by advancing the lower half of claims_ while its upper half still names
// the fill that the claiming thread works on, so a thread that comes late to one fill never
// claims a piece of the next. Helpers poll without pausing: on a virtual machine a pause in a
// polling loop may hand the processor to another guest.
#include "bench/gpurng/fill_team.h"

#include <algorithm>

namespace bench_gpurng {
namespace {

// 256 KiB: a few microseconds of writing, long beside a claim.
constexpr std::size_t piece_doubles = 32768;

constexpr std::uint32_t generation_of(std::uint64_t claims) {
  return static_cast<std::uint32_t>(claims >> 32);
}
constexpr std::uint32_t next_piece_of(std::uint64_t claims) {
  return static_cast<std::uint32_t>(claims);
}

}  // namespace

FillTeam::FillTeam(unsigned int threads) {
  const unsigned int helpers = threads > 1 ? threads - 1 : 0;
  helpers_.reserve(helpers);
  for (unsigned int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { help(); });
}

FillTeam::~FillTeam() {
  stopping_.store(true);
  wake();
  helpers_.clear();
}

void FillTeam::wake() {
  awake_.store(true);
  awake_.notify_all();
}

void FillTeam::park() { awake_.store(false); }

void FillTeam::fill(double* begin, std::size_t count, double value) {
  begin_ = begin;
  count_ = count;
  value_ = value;
  const auto pieces = static_cast<std::uint32_t>((count + piece_doubles - 1) / piece_doubles);
  piece_count_.store(pieces, std::memory_order_relaxed);
  pieces_done_.store(0, std::memory_order_relaxed);
  const std::uint32_t generation = generation_of(claims_.load(std::memory_order_relaxed)) + 1;
  claims_.store(std::uint64_t{generation} << 32, std::memory_order_release);
  fill_pieces(generation);
  while (pieces_done_.load(std::memory_order_acquire) != pieces) {
  }
}

void FillTeam::help() {
  std::uint32_t seen = 0;
  while (!stopping_.load(std::memory_order_relaxed)) {
    if (!awake_.load()) awake_.wait(false);  // waiting costs shared bookkeeping: only when parked
    const std::uint32_t generation = generation_of(claims_.load(std::memory_order_acquire));
    if (generation == seen) continue;
    seen = generation;
    fill_pieces(generation);
  }
}

void FillTeam::fill_pieces(std::uint32_t generation) {
  std::uint64_t claims = claims_.load(std::memory_order_acquire);
  for (;;) {
    if (generation_of(claims) != generation ||
        next_piece_of(claims) >= piece_count_.load(std::memory_order_relaxed))
      return;
    if (!claims_.compare_exchange_weak(claims, claims + 1, std::memory_order_acquire)) continue;
    const std::size_t first = std::size_t{next_piece_of(claims)} * piece_doubles;
    std::fill(begin_ + first, begin_ + std::min(first + piece_doubles, count_), value_);
    pieces_done_.fetch_add(1, std::memory_order_release);
    claims = claims_.load(std::memory_order_acquire);
  }
}

}  // namespace bench_gpurng
