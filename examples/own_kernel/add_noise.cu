// A kernel of one's own that draws from libgpurng's generators: each thread loads its record,
// draws, and stores the record back, so that the draw functions go on from where it stopped.
// One source for both backends: nvcc compiles it on the cuda backend, the C++ compiler on the
// host backend. Exits 0 when the kernel's draws are generator i's, 1 otherwise.
#include <gpu/gpu.h>        // OCC_KERNEL, gpu::launch and the runtime's names
#include <gpurng/gpurng.h>  // init_saru and the draw functions
#include <gpurng/saru.h>    // the record and its draw

#include <cstdint>
#include <cstdio>
#include <vector>

OCC_KERNEL void add_noise(Saru* states, double* x, std::int32_t count, double amplitude) {
  const auto i = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= count) return;
  Saru saru = states[i];  // generator i, as init_saru seeded it or the last call left it
  x[i] += amplitude * (saru.draw_double() - 0.5);
  states[i] = saru;  // stored back: the next draws of generator i go on from here
}

int main() {
  constexpr std::int32_t count = 1000;
  constexpr std::int32_t seed = 7;
  constexpr double amplitude = 0.1;
  Saru* states = init_saru(count, seed);
  double* x = nullptr;
  if (states == nullptr || cudaMalloc(&x, count * sizeof(double)) != cudaSuccess ||
      cudaMemset(x, 0, count * sizeof(double)) != cudaSuccess ||
      gpu::launch<add_noise>(dim3((count + 255) / 256), dim3(256), states, x, count, amplitude) !=
          cudaSuccess) {
    std::fprintf(stderr, "add_noise: %s\n", cudaGetErrorString(cudaGetLastError()));
    return 1;
  }
  std::vector<double> host(count);
  cudaMemcpy(host.data(), x, count * sizeof(double), cudaMemcpyDeviceToHost);
  int wrong = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    Saru generator(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(seed));
    if (host[i] != amplitude * (generator.draw_double() - 0.5)) ++wrong;
  }
  cudaFree(x);
  finalize_saru(states);
  std::printf("add_noise: %d of %d elements differ from their generator's first draw\n", wrong,
              count);
  return wrong == 0 ? 0 : 1;
}
