// A kernel of a user's own, written against the installed headers as a user writes it, draws
// from libgpurng's records in place: its draws are the next ones of each generator's sequence,
// and the draw functions go on from where it stopped. It is compiled as a user compiles it: by
// nvcc in the CUDA build, where it runs on the device (skipped without one), and as C++ against
// the host stand-in otherwise.
#include <gpu/gpu.h>
#include <gpurng/gpurng.h>
#include <gpurng/saru.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/gpu_runtime.h"

namespace {

// Each thread i below `count` loads record i, stores its next `draws` doubles at
// out[k * count + i], as the draw functions lay them out, and stores the record back.
OCC_KERNEL void draw_in_place(Saru* states, double* out, std::int32_t count, std::int32_t draws) {
  const auto i = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= count) return;
  Saru saru = states[i];
  for (std::int32_t k = 0; k < draws; ++k) out[std::int64_t{k} * count + i] = saru.draw_double();
  states[i] = saru;
}

void draw_with_user_kernel(Saru* states, double* out, std::int32_t count, std::int32_t draws) {
  constexpr unsigned int threads = 128;
  const dim3 grid((static_cast<unsigned int>(count) + threads - 1) / threads);
  EXPECT_EQ(gpu::launch<draw_in_place>(grid, dim3(threads), states, out, count, draws),
            cudaSuccess);
}

using Draw = void (*)(Saru*, double*, std::int32_t, std::int32_t);

// Device memory for the draws of `count` generators, `draws` apiece.
struct DeviceDraws {
  double* out = nullptr;
  DeviceDraws(std::int32_t count, std::int32_t draws) {
    cudaMalloc(&out, sizeof(double) * static_cast<std::size_t>(count) * draws);
  }
  ~DeviceDraws() { cudaFree(out); }
};

// Seeds `count` generators under `seed` and makes the draw calls one after another, each with
// its own number of draws; returns every generator's draws in order (generator by generator),
// followed by the final records.
struct Drawn {
  std::vector<double> draws;
  std::vector<Saru> records;
};

struct Call {
  Draw draw;
  std::int32_t draws;
};

Drawn draw_in_turn(std::int32_t count, std::int32_t seed, const std::vector<Call>& calls) {
  Saru* states = init_saru(count, seed);
  std::vector<std::vector<double>> by_generator(count);
  for (const Call& call : calls) {
    DeviceDraws device(count, call.draws);
    call.draw(states, device.out, count, call.draws);
    std::vector<double> host(static_cast<std::size_t>(count) * call.draws);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    cudaMemcpy(host.data(), device.out, host.size() * sizeof(double), cudaMemcpyDeviceToHost);
    for (std::int32_t k = 0; k < call.draws; ++k)
      for (std::int32_t i = 0; i < count; ++i)
        by_generator[i].push_back(host[std::size_t(k) * count + i]);
  }
  Drawn drawn;
  for (const auto& generator : by_generator)
    drawn.draws.insert(drawn.draws.end(), generator.begin(), generator.end());
  drawn.records.resize(count);
  cudaMemcpy(drawn.records.data(), states, sizeof(Saru) * count, cudaMemcpyDeviceToHost);
  finalize_saru(states);
  return drawn;
}

void expect_same_bits(const Drawn& a, const Drawn& b) {
  ASSERT_EQ(a.draws.size(), b.draws.size());
  EXPECT_EQ(std::memcmp(a.draws.data(), b.draws.data(), a.draws.size() * sizeof(double)), 0);
  ASSERT_EQ(a.records.size(), b.records.size());
  EXPECT_EQ(std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(Saru)), 0);
}

TEST(UserKernel, ContinuesTheSequencesOfTheDrawFunctions) {
  OCC_TEST_REQUIRE_GPU();
  struct Case {
    std::int32_t count, seed;
  };
  // One generator, a partial block of either draw function, whole blocks, and a seed whose
  // sign bit is set.
  const Case cases[] = {{1, 0}, {191, 7}, {256, 12345}, {1000, -1}, {4096, 2026}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " generators, seed " << c.seed);
    const Drawn by_library = draw_in_turn(c.count, c.seed, {{gen_rand_saru_c2050, 9}});
    const Drawn interleaved = draw_in_turn(c.count, c.seed,
                                           {{gen_rand_saru_c2050, 2},
                                            {draw_with_user_kernel, 3},
                                            {gen_rand_saru_c1060, 1},
                                            {draw_with_user_kernel, 3}});
    expect_same_bits(interleaved, by_library);
  }
}

}  // namespace
