// libgpurng: one Saru generator record per device thread in device memory, seeded from the
// thread's global index and a common seed, and the draws of uniform doubles into device
// arrays that the caller owns. The library copies nothing between host and device, never
// waits for a kernel and keeps no state between calls: the caller's pointer is the handle.
#include "gpurng/gpurng.h"
#include "gpurng/launch_geometry.h"
#include "gpurng/saru.h"
#include "gpu/detail/library.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::int32_t init_threads_per_block = 192;
constexpr std::int32_t c1060_threads_per_block = 192;
constexpr std::int32_t c2050_threads_per_block = 256;

// Block index x threads per block + thread index, x only. It is formed in 64 bits: the last
// block of a grid for a count near 2^31 holds threads whose index does not fit 32 bits, and
// those must compare above every count rather than wrap below it.
OCC_DEVICE std::int64_t global_index() {
  return std::int64_t{blockIdx.x} * blockDim.x + threadIdx.x;
}

// Where draw k of generator i is stored: the first draws of all generators come first, then
// all second draws, and so on, so neighbouring threads store to neighbouring elements.
OCC_HOST_DEVICE std::int64_t element(std::int32_t k, std::int32_t count, std::int64_t i) {
  return std::int64_t{k} * count + i;
}

}  // namespace

// Seeds record i from (first + i, seed) for every global index i below `count`: generator
// first + i of a larger set whose records start at `first`.
OCC_KERNEL void ker_init_saru(Saru* states, std::int32_t first, std::int32_t count,
                              std::int32_t seed) {
  const std::int64_t i = global_index();
  if (i < count)
    states[i] = Saru(static_cast<std::uint32_t>(first + i), static_cast<std::uint32_t>(seed));
}

// Advances record i by `draws` steps for every global index i below `count`, storing draw k
// at element k x count + i. The record stays in registers for the whole call: one load and
// one store of it per thread.
OCC_KERNEL void ker_gen_rand(Saru* states, double* out, std::int32_t count, std::int32_t draws) {
  const std::int64_t i = global_index();
  if (i >= count || draws <= 0) return;
  Saru saru = states[i];
  for (std::int32_t k = 0; k < draws; ++k) out[element(k, count, i)] = saru.draw_double();
  states[i] = saru;
}

#if OCC_HOST_BACKEND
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

// The same loop built for each width of vector unit. On x86 the widest that the processor has
// is chosen at the first call rather than by the loader's indirect functions, whose resolvers
// run before a sanitizer's runtime is ready. Elsewhere (arm64, ppc64el, ...) the loop is built
// once, for the vector unit that the target's baseline guarantees.
using DrawBlock = void (*)(Saru*, std::int64_t, double*, std::int32_t, std::int32_t);

void draw_block_baseline(Saru* records, std::int64_t generators, double* out, std::int32_t count,
                         std::int32_t draws) {
  draw_block_body(records, generators, out, count, draws);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]] void draw_block_avx512(Saru* records, std::int64_t generators,
                                                  double* out, std::int32_t count,
                                                  std::int32_t draws) {
  draw_block_body(records, generators, out, count, draws);
}

[[gnu::target("avx2")]] void draw_block_avx2(Saru* records, std::int64_t generators, double* out,
                                             std::int32_t count, std::int32_t draws) {
  draw_block_body(records, generators, out, count, draws);
}

DrawBlock widest_draw_block() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return draw_block_avx512;
  if (__builtin_cpu_supports("avx2")) return draw_block_avx2;
  return draw_block_baseline;
}
#else
DrawBlock widest_draw_block() { return draw_block_baseline; }
#endif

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

// The memory that the kernels touch, checked by the stand-in before a launch runs: the
// records of the generators below `count`, and their draws.
namespace {

// Bytes of `elements` elements of `size` bytes, held at the largest size there is when the
// product does not fit, which no allocation holds.
std::size_t bytes_of(std::int64_t elements, std::size_t size) {
  if (elements <= 0) return 0;
  const auto count = static_cast<std::uint64_t>(elements);
  return count > SIZE_MAX / size ? SIZE_MAX : count * size;
}

}  // namespace

template <>
struct gpu::host_touched_memory<ker_init_saru> {
  static std::array<hostcuda::DeviceRange, 1> of(Saru* states, std::int32_t, std::int32_t count,
                                                 std::int32_t) {
    return {{{states, bytes_of(count, sizeof(Saru))}}};
  }
};

template <>
struct gpu::host_touched_memory<ker_gen_rand> {
  static std::array<hostcuda::DeviceRange, 2> of(Saru* states, double* out, std::int32_t count,
                                                 std::int32_t draws) {
    if (draws <= 0) return {};
    return {{{states, bytes_of(count, sizeof(Saru))},
             {out, bytes_of(std::int64_t{count} * draws, sizeof(double))}}};
  }
};
#endif

namespace {

// One-dimensional launch of `Kernel` over `count` threads on the default stream; the launch's
// status, which a refused configuration makes an error.
template <auto Kernel, typename... Args>
cudaError_t launch_over(std::int32_t count, std::int32_t threads, Args... args) {
  const dim3 grid(gpurng::blocks_covering(count, threads), 1, 1);
  const dim3 block(static_cast<unsigned int>(threads), 1, 1);
  return gpu::launch<Kernel>(grid, block, args...);
}

// Whether generators first to first + count - 1 exist: at least one, none below 0, none
// beyond the 32-bit range of generator numbers.
bool is_generator_range(std::int32_t first, std::int32_t count) {
  return first >= 0 && count >= 1 && std::int64_t{first} + count <= INT32_MAX;
}

}  // namespace

OCC_EXPORT Saru* init_saru_from(std::int32_t first, std::int32_t count, std::int32_t seed) {
  if (!is_generator_range(first, count)) {
    gpu::detail::record_invalid_value();
    return nullptr;
  }
  Saru* states = nullptr;
  const auto bytes = static_cast<std::size_t>(count) * sizeof(Saru);
  if (cudaMalloc(reinterpret_cast<void**>(&states), bytes) != cudaSuccess) return nullptr;
  // Records that were never seeded are no use to anyone: a refused launch gives them back.
  if (launch_over<ker_init_saru>(count, init_threads_per_block, states, first, count, seed) !=
      cudaSuccess) {
    cudaFree(states);
    return nullptr;
  }
  return states;
}

OCC_EXPORT Saru* init_saru(std::int32_t count, std::int32_t seed) {
  return init_saru_from(0, count, seed);
}

OCC_EXPORT void gen_rand_saru_c1060(Saru* states, double* out, std::int32_t count,
                                    std::int32_t draws) {
  launch_over<ker_gen_rand>(count, c1060_threads_per_block, states, out, count, draws);
}

OCC_EXPORT void gen_rand_saru_c2050(Saru* states, double* out, std::int32_t count,
                                    std::int32_t draws) {
  launch_over<ker_gen_rand>(count, c2050_threads_per_block, states, out, count, draws);
}

// Releasing no records succeeds on both backends without asking the runtime: a program whose
// init_saru returned a null pointer (no device, no driver, or no generators) ends the same way
// as one that had records.
OCC_EXPORT std::int32_t finalize_saru(Saru* states) {
  if (states == nullptr) return 0;
  return static_cast<std::int32_t>(cudaFree(states));
}
