// The yardstick of the draw functions: a constant written over an array of doubles by a fixed
// number of threads, as fast as those threads can write it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench_gpurng {

class FillTeam {
 public:
  // A team of `threads` threads: the one that calls fill() and `threads` - 1 helpers, which
  // sleep until wake().
  explicit FillTeam(unsigned int threads);
  ~FillTeam();
  FillTeam(const FillTeam&) = delete;
  FillTeam& operator=(const FillTeam&) = delete;

  // From wake() to park() the helpers spin, waiting for fills, so that a fill pays for no
  // thread's wake-up; parked, they sleep.
  void wake();
  void park();

  // Writes `value` over [begin, begin + count), in pieces that the team's threads claim one
  // after another; the team must be awake.
  void fill(double* begin, std::size_t count, double value);

 private:
  void help();
  // Fills claimed pieces of fill `generation` until none is left to claim.
  void fill_pieces(std::uint32_t generation);

  // The current fill, published by a new generation in claims_.
  double* begin_ = nullptr;
  std::size_t count_ = 0;
  double value_ = 0;
  std::atomic<std::uint32_t> piece_count_{0};  // read by late helpers as a fill is published
  // The generation of the current fill in the upper half, its next piece to claim in the lower.
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<std::uint32_t> pieces_done_{0};
  std::atomic<bool> awake_{false};
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> helpers_;
};

}  // namespace bench_gpurng
