// libgpurng: one Saru generator record per device thread in device memory, seeded from the
// thread's global index and a common seed, and the draws of uniform doubles into device
// arrays that the caller owns. The library copies nothing between host and device, never
// waits for a kernel and keeps no state between calls: the caller's pointer is the handle.
#include "gpurng/gpurng.h"
#include "gpurng/saru.h"
#include "hostcuda/gpu.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::int32_t init_threads_per_block = 192;
constexpr std::int32_t c1060_threads_per_block = 192;
constexpr std::int32_t c2050_threads_per_block = 256;

// Block index x threads per block + thread index, x only, as a signed 32-bit integer.
GPU_DEVICE std::int32_t global_index() {
  return static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
}

// Where draw k of generator i is stored: the first draws of all generators come first, then
// all second draws, and so on, so neighbouring threads store to neighbouring elements.
GPU_HOST_DEVICE std::int64_t element(std::int32_t k, std::int32_t count, std::int64_t i) {
  return std::int64_t{k} * count + i;
}

}  // namespace

// Seeds record i from (i, seed) for every global index i below `count`.
GPU_KERNEL void ker_init_saru(Saru* states, std::int32_t count, std::int32_t seed) {
  const std::int32_t i = global_index();
  if (i < count) states[i] = Saru(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(seed));
}

// Advances record i by `draws` steps for every global index i below `count`, storing draw k
// at element k x count + i. The record stays in registers for the whole call: one load and
// one store of it per thread.
GPU_KERNEL void ker_gen_rand(Saru* states, double* out, std::int32_t count, std::int32_t draws) {
  const std::int32_t i = global_index();
  if (i >= count || draws <= 0) return;
  Saru saru = states[i];
  for (std::int32_t k = 0; k < draws; ++k) out[element(k, count, i)] = saru.draw_double();
  states[i] = saru;
}

#if GPU_HOST_BACKEND
namespace {

using hostcuda::max_threads_per_block;

// Advances `generators` records (at most max_threads_per_block) by `draws` steps, draw by draw:
// draw k of record i goes to out[element(k, count, i)]. Working on a local copy of the
// records, the stores of one draw are contiguous and the loop over the records vectorises.
[[gnu::always_inline]] inline void draw_block_body(Saru* records, std::int64_t generators,
                                                   double* out, std::int32_t count,
                                                   std::int32_t draws) {
  Saru block[max_threads_per_block];
  std::copy_n(records, generators, block);
  for (std::int32_t k = 0; k < draws; ++k) {
    double* const draw_k = out + element(k, count, 0);
    for (std::int64_t i = 0; i < generators; ++i) draw_k[i] = block[i].draw_double();
  }
  std::copy_n(block, generators, records);
}

// The same loop built for each width of vector unit. The widest that the processor has is
// chosen at the first call rather than by the loader's indirect functions, whose resolvers
// run before a sanitizer's runtime is ready.
using DrawBlock = void (*)(Saru*, std::int64_t, double*, std::int32_t, std::int32_t);

[[gnu::target("avx512f")]] void draw_block_avx512(Saru* records, std::int64_t generators,
                                                  double* out, std::int32_t count,
                                                  std::int32_t draws) {
  draw_block_body(records, generators, out, count, draws);
}

[[gnu::target("avx2")]] void draw_block_avx2(Saru* records, std::int64_t generators, double* out,
                                             std::int32_t count, std::int32_t draws) {
  draw_block_body(records, generators, out, count, draws);
}

void draw_block_baseline(Saru* records, std::int64_t generators, double* out, std::int32_t count,
                         std::int32_t draws) {
  draw_block_body(records, generators, out, count, draws);
}

DrawBlock widest_draw_block() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return draw_block_avx512;
  if (__builtin_cpu_supports("avx2")) return draw_block_avx2;
  return draw_block_baseline;
}

void draw_block(Saru* records, std::int64_t generators, double* out, std::int32_t count,
                std::int32_t draws) {
  static const DrawBlock chosen = widest_draw_block();
  chosen(records, generators, out, count, draws);
}

}  // namespace

// On the host a worker runs a whole block of ker_gen_rand at once, draw by draw rather than
// generator by generator; every record and element ends as the per-thread rule leaves it.
// The launches below are one-dimensional and their global indices stay below 2^31, so the
// block holds generators first .. first + blockDim.x - 1, those below `count` being live.
template <>
struct gpu::host_block_form<ker_gen_rand> {
  static void run(Saru* states, double* out, std::int32_t count, std::int32_t draws) {
    const std::int64_t first = std::int64_t{blockIdx.x} * blockDim.x;
    const std::int64_t generators = std::clamp<std::int64_t>(count - first, 0, blockDim.x);
    if (generators > 0 && draws > 0) {
      draw_block(states + first, generators, out + first, count, draws);
    }
  }
};
#endif

namespace {

// count / threads rounded up, in the launch's signed 32-bit arithmetic. For a count of 0 or
// less this is 0 or negative, and a count within a block of 2^31 wraps the sum negative;
// either way the grid is one the runtime refuses, so nothing runs.
std::int32_t block_count(std::int32_t count, std::int32_t threads) {
  const auto sum = static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(threads - 1);
  return static_cast<std::int32_t>(sum) / threads;
}

// One-dimensional launch of `Kernel` over `count` threads on the default stream.
template <auto Kernel, typename... Args>
void launch_over(std::int32_t count, std::int32_t threads, Args... args) {
  const dim3 grid(static_cast<unsigned int>(block_count(count, threads)), 1, 1);
  const dim3 block(static_cast<unsigned int>(threads), 1, 1);
  gpu::launch<Kernel>(grid, block, args...);
}

}  // namespace

GPU_EXPORT Saru* init_saru(std::int32_t count, std::int32_t seed) {
  void* states = nullptr;
  const std::int64_t bytes = std::int64_t{count} * std::int64_t{sizeof(Saru)};
  if (cudaMalloc(&states, static_cast<std::size_t>(bytes)) != cudaSuccess) return nullptr;
  launch_over<ker_init_saru>(count, init_threads_per_block, static_cast<Saru*>(states), count,
                             seed);
  return static_cast<Saru*>(states);
}

GPU_EXPORT void gen_rand_saru_c1060(Saru* states, double* out, std::int32_t count,
                                    std::int32_t draws) {
  launch_over<ker_gen_rand>(count, c1060_threads_per_block, states, out, count, draws);
}

GPU_EXPORT void gen_rand_saru_c2050(Saru* states, double* out, std::int32_t count,
                                    std::int32_t draws) {
  launch_over<ker_gen_rand>(count, c2050_threads_per_block, states, out, count, draws);
}

GPU_EXPORT std::int32_t finalize_saru(Saru* states) {
  return static_cast<std::int32_t>(cudaFree(states));
}
