/* Device memory for the examples. The caller of libgpurng allocates the output array in the
   device memory of the runtime that the library was built on, and reads it back once the
   queued kernels have run. These three functions do that with a C interface, so that the C++
   and the Fortran example share them: the CUDA runtime when EXAMPLE_CUDA_RUNTIME is defined,
   the host stand-in for it (libhostcuda) otherwise. */
#ifndef EXAMPLE_DEVICE_MEMORY_H
#define EXAMPLE_DEVICE_MEMORY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device memory for `doubles` doubles, or null when the runtime cannot provide it. */
double* example_device_alloc(int64_t doubles);

/* Waits for the kernels queued so far, then copies `doubles` doubles from device to host.
   Returns 0 on success, otherwise the runtime's error code. */
int32_t example_copy_to_host(double* host, const double* device, int64_t doubles);

void example_device_free(double* device);

#ifdef __cplusplus
}
#endif

#endif /* EXAMPLE_DEVICE_MEMORY_H */
