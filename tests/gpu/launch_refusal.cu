// Launches that gpu::launch refuses at compile time, one for each value of LAUNCH_CASE; case 0
// is the valid launch, which compiles, so that a refusal is the launch's and not the file's.
#include <gpu/gpu.h>

#include <cstdint>

OCC_KERNEL void scale(double* x, std::int64_t n, double a) {
  for (std::int64_t i = 0; i < n; ++i) x[i] *= a;
}

void launch_scale(double* x) {
#if LAUNCH_CASE == 0
  gpu::launch<scale>(dim3(1), dim3(1), x, 4, 2);  // int to std::int64_t and to double
#elif LAUNCH_CASE == 1
  gpu::launch<scale>(dim3(1), dim3(1), x, 4);  // one argument missing
#elif LAUNCH_CASE == 2
  gpu::launch<scale>(dim3(1), dim3(1), x, 4, 2.0, 1);  // one argument too many
#elif LAUNCH_CASE == 3
  gpu::launch<scale>(dim3(1), dim3(1), x, x, 2.0);  // a pointer for the count
#endif
}
