/* libgpurng: one Saru random-number generator per device thread, kept in device memory,
   filling caller-owned device arrays with uniformly distributed doubles.

   init_saru allocates `count` records in device memory and seeds record i from (i, seed); it
   returns the device pointer, or a null pointer (and launches nothing) when the allocation
   fails. Each draw call advances generators 0 to count - 1 by `draws` steps and stores draw k
   of generator i at out[k * count + i]; `out` is device memory for at least count x draws
   doubles and must not overlap the records. The two draw calls differ only in the launch's
   block size (192 and 256 threads) and give identical results. finalize_saru releases the
   records and returns the status of the release, 0 on success.

   Every kernel goes to the default stream and the calls return once it is queued:
   synchronise with the device before reading `out` on the host. No call reports a failure; a
   refused launch changes nothing, and the runtime's last error tells what happened. */
#ifndef GPURNG_H
#define GPURNG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Saru Saru;

Saru* init_saru(int32_t count, int32_t seed);
void gen_rand_saru_c1060(Saru* states, double* out, int32_t count, int32_t draws);
void gen_rand_saru_c2050(Saru* states, double* out, int32_t count, int32_t draws);
int32_t finalize_saru(Saru* states);

#ifdef __cplusplus
}
#endif

#endif /* GPURNG_H */
