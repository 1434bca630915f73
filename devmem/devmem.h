/* libdevmem: device memory for programs that call libgpurng and libdevsel from C or Fortran.

   The draw functions of libgpurng fill arrays in device memory, and a caller needs a way to
   allocate them, read them back and free them. These calls give that way with the same names
   on both backends of the libraries: on the cuda backend they are the CUDA runtime's device
   memory (what cudaMalloc gives, so a C++ or CUDA program may mix them with its own runtime
   calls); on the host backend they are the device memory of the CPU stand-in. The library
   exports only these names, none of the runtime's.

   Status: every call that returns an int32_t returns 0 on success, otherwise the runtime's
   error number, which is also left as the last error of the calling thread. The numbers are
   the CUDA runtime's on both backends, named below, so that a check written and tested on the
   host backend means the same on a device. Sizes are bytes;
   a negative size is refused with the invalid-value error. Pointers given as `device` must
   lie inside memory that devmem_alloc (or init_saru) gave and that has not been freed.

   Order: kernels queued by libgpurng run in call order on the default stream. The copies
   wait for them first, so a copy to the host made after a draw call holds its draws. */
#ifndef DEVMEM_H
#define DEVMEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The error numbers that the calls return, equal to the CUDA runtime's (its cudaError_t) on
   both backends. Other numbers of the runtime may come from the cuda backend; every one has a
   text from devmem_error_text. */
enum devmem_error {
  DEVMEM_SUCCESS = 0,
  /* An argument was refused: a size of 0 or less where memory is asked for, a negative size,
     or a pointer or range that is not inside memory that devmem_alloc gave and that is live
     (this includes memory already freed). */
  DEVMEM_ERROR_INVALID_VALUE = 1,
  /* The device (on the host backend: the host, now) cannot back an allocation of that size. */
  DEVMEM_ERROR_OUT_OF_MEMORY = 2,
  /* A launch of libgpurng was refused for its configuration (for example a count of 0 or
     less), as devmem_last_error reports after a draw call. */
  DEVMEM_ERROR_INVALID_CONFIGURATION = 9,
  /* cuda backend only: the machine has no NVIDIA driver, or one older than the runtime that
     the libraries were built with. Every call that needs a device then returns this, not
     DEVMEM_ERROR_NO_DEVICE, so a check for a machine without a usable GPU tests both. */
  DEVMEM_ERROR_NO_DRIVER = 35,
  /* The driver finds no GPU; on the host backend, the device table is empty
     (HOSTCUDA_DEVICES set empty or malformed). */
  DEVMEM_ERROR_NO_DEVICE = 100,
  /* devmem_set_device with an ordinal outside 0 to count - 1. */
  DEVMEM_ERROR_INVALID_DEVICE = 101,
  /* A kernel touched memory outside the live allocations. On the host backend the launch is
     refused before it runs; on a device the kernel faults, and the error stays for every
     later call of the process. */
  DEVMEM_ERROR_ILLEGAL_ADDRESS = 700
};

/* Device memory of `bytes` bytes, aligned for any element type, or a null pointer when it
   cannot be had (the reason is then the last error: no device, out of memory, or the
   invalid-value error for bytes <= 0). Its contents are undefined until written. */
void* devmem_alloc(int64_t bytes);

/* Releases memory given by devmem_alloc. A null pointer is accepted and does nothing: it
   returns DEVMEM_SUCCESS on both backends, with or without a device or driver. */
int32_t devmem_free(void* device);

/* Sets `bytes` bytes of device memory to zero. */
int32_t devmem_clear(void* device, int64_t bytes);

/* Waits for the kernels queued so far, then copies `bytes` bytes from device memory to the
   host array `host`. */
int32_t devmem_copy_to_host(void* host, const void* device, int64_t bytes);

/* Copies `bytes` bytes from the host array `host` into device memory, after the kernels
   queued so far. */
int32_t devmem_copy_to_device(void* device, const void* host, int64_t bytes);

/* Waits until every kernel queued so far has run. */
int32_t devmem_synchronize(void);

/* The number of devices, in *count (0 and the no-device error when there is none). */
int32_t devmem_device_count(int32_t* count);

/* Makes `device` (0 to count - 1) the device that the calling thread's later calls address,
   libgpurng's included. Memory belongs to the device that was current when it was
   allocated. */
int32_t devmem_set_device(int32_t device);

/* The last error of the calling thread (0 when there is none), which the call clears. */
int32_t devmem_last_error(void);

/* A short English description of an error number of the calls above; never null. */
const char* devmem_error_text(int32_t error);

#ifdef __cplusplus
}
#endif

#endif /* DEVMEM_H */
