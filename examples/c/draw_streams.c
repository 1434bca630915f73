/* Draws from libgpurng's generators in C, with device memory from libdevmem, and asks
   libdevsel for the fastest device. Checks that the first three draws of generator 0 under
   seed 0 have their known bit patterns, that both draw functions give the same doubles, and,
   when an ordinal is given on the command line, that the device selection returns it.

   Usage: draw_streams [expected-device-ordinal]. Exit status 0 when every check holds, 1 when
   one fails, 2 when the command line or the runtime fails. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <devmem/devmem.h>
#include <devsel/devsel.h>
#include <gpurng/gpurng.h>

enum {
  generators = 1000, /* not a multiple of a block: the last block is partial */
  draws = 3
};
static const int32_t seed = 0;

/* Bit patterns of the first three draws of generator 0 under seed 0. */
static const uint64_t first_draws_of_generator_0[draws] = {0x3FCA0D2ED9E7B7BCu, 0x3FBB57EEB9AE87F9u,
                                                           0x3FEB052181A245C9u};

typedef void (*draw_function)(Saru*, double*, int32_t, int32_t);

/* Seeds the generators, draws with `draw` into device memory and copies the draws to `host`
   (draw k of generator i at host[k * generators + i]). Returns 0, or the runtime's error. */
static int32_t draw_into(draw_function draw, double* host) {
  const int64_t bytes = (int64_t)generators * draws * (int64_t)sizeof(double);
  Saru* states = init_saru(generators, seed);
  double* out = devmem_alloc(bytes);
  int32_t status = states != NULL && out != NULL ? 0 : devmem_last_error();
  if (status == 0) {
    draw(states, out, generators, draws);
    status = devmem_copy_to_host(host, out, bytes);
  }
  devmem_free(out);
  finalize_saru(states);
  return status;
}

static int first_draws_are_known(const double* host) {
  int known = 1;
  for (int k = 0; k < draws; ++k) {
    uint64_t bits;
    memcpy(&bits, &host[k * generators], sizeof bits);
    if (bits != first_draws_of_generator_0[k]) {
      fprintf(stderr, "draw %d of generator 0 is 0x%016" PRIX64 ", expected 0x%016" PRIX64 "\n", k,
              bits, first_draws_of_generator_0[k]);
      known = 0;
    }
  }
  return known;
}

int main(int argc, char** argv) {
  long expected_device = -1;
  char* end = NULL;
  if (argc > 2 || (argc == 2 && ((expected_device = strtol(argv[1], &end, 10)) < 0 ||
                                 end == argv[1] || *end != '\0'))) {
    fprintf(stderr, "usage: draw_streams [expected-device-ordinal]\n");
    return 2;
  }

  const int32_t device = cutGetMaxGflopsDeviceId();
  printf("fastest device: %d\n", (int)device);

  static double by_c1060[generators * draws], by_c2050[generators * draws];
  int32_t status = draw_into(gen_rand_saru_c1060, by_c1060);
  if (status == 0) status = draw_into(gen_rand_saru_c2050, by_c2050);
  if (status != 0) {
    fprintf(stderr, "the runtime failed: %s\n", devmem_error_text(status));
    return 2;
  }
  printf("first draws of generator 0: %.10f %.10f %.10f\n", by_c1060[0], by_c1060[generators],
         by_c1060[2 * generators]);

  /* Every check runs, so that a failure reports all that is wrong. */
  const int known = first_draws_are_known(by_c1060);
  const int same = memcmp(by_c1060, by_c2050, sizeof by_c1060) == 0;
  if (!same) fprintf(stderr, "gen_rand_saru_c1060 and gen_rand_saru_c2050 differ\n");
  const int selected = expected_device < 0 || device == expected_device;
  if (!selected)
    fprintf(stderr, "the fastest device is %d, expected %ld\n", (int)device, expected_device);
  const int passed = known && same && selected;
  printf("%s\n", passed ? "all checks passed" : "a check failed");
  return passed ? 0 : 1;
}
