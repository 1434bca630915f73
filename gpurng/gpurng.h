/* libgpurng: one Saru random-number generator per device thread, kept in device memory,
   filling caller-owned device arrays with uniformly distributed doubles.

   Generators are numbered 0, 1, 2, ... and generator g under a common seed s is always the
   same stream, Saru(g, s), wherever its record lives: a process or device that holds
   generators first to first + count - 1 of a larger simulation seeds exactly their records
   with init_saru_from, so that results depend only on each generator's number, not on how the
   generators were split.

   Records. A record array holds `count` records of 8 bytes each, record i at byte 8 * i: two
   32-bit words, the generator's whole state. It may be copied to the host, saved, and copied
   back into device memory of count * 8 bytes (for example after a restart, in another
   process): the draw functions then continue each sequence exactly where it stopped. Release
   records made by init_saru or init_saru_from with finalize_saru, and restored ones the way
   they were allocated.

   Calls.
   - init_saru_from(first, count, seed) allocates `count` records in device memory and seeds
     record i from (first + i, seed). It returns the device pointer, or a null pointer when the
     records cannot all be seeded, with the reason left as the runtime's last error: a range
     outside generators 0 to 2^31 - 2 (first < 0, count < 1, or first + count > 2^31 - 1; the
     invalid-value error), no device, an allocation that fails, or a launch that is refused.
     Nothing is allocated or launched then.
   - init_saru(count, seed) is init_saru_from(0, count, seed).
   - Each draw call advances generators 0 to count - 1 of `states` by `draws` steps and stores
     draw k of generator i at out[k * count + i]; `out` is device memory for at least
     count x draws doubles and must not overlap the records. A count of 0 or less, or draws of
     0 or less, change nothing. The two draw calls differ only in the launch's block size (192
     and 256 threads) and give identical results for every count up to 2^31 - 1.
   - finalize_saru releases the records and returns the status of the release, 0 on success.
     A null pointer (what init_saru returned when it could not seed) releases nothing and
     returns 0 on both backends, with or without a device or driver.

   Every kernel goes to the default stream and the calls return once it is queued:
   synchronise with the device before reading `out` on the host. The draw calls report no
   failure; a refused launch changes nothing, and the runtime's last error tells what
   happened. */
#ifndef GPURNG_H
#define GPURNG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Saru Saru;

Saru* init_saru(int32_t count, int32_t seed);
Saru* init_saru_from(int32_t first, int32_t count, int32_t seed);
void gen_rand_saru_c1060(Saru* states, double* out, int32_t count, int32_t draws);
void gen_rand_saru_c2050(Saru* states, double* out, int32_t count, int32_t draws);
int32_t finalize_saru(Saru* states);

#ifdef __cplusplus
}
#endif

#endif /* GPURNG_H */
