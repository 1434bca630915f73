/* A program that uses libgpurng and libdevmem from C, as a simulation code does, for the tests
   that need a process of their own:
     devmem_probe no-device                    what each call answers on a machine without a
                                               device, one line per call
     devmem_probe save FILE COUNT DRAWS        seeds COUNT generators under seed 2026, draws
                                               DRAWS times and saves the records to FILE
     devmem_probe resume FILE COUNT DRAWS      restores the records from FILE, draws DRAWS
                                               times and prints the draws in hexadecimal, one
                                               per line, in the output array's order
   Exit status: 0, or 1 when a call fails or the command line is wrong. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "devmem/devmem.h"
#include "gpurng/gpurng.h"

static const int32_t seed = 2026;

static int fail(const char* what) {
  const int32_t error = devmem_last_error();
  fprintf(stderr, "devmem_probe: %s: %s (%d)\n", what, devmem_error_text(error), (int)error);
  return 1;
}

static int no_device(void) {
  Saru* states = init_saru(8, seed);
  printf("init_saru: %s, last error %d\n", states ? "records" : "null", (int)devmem_last_error());
  void* out = devmem_alloc(64);
  printf("devmem_alloc: %s, last error %d\n", out ? "memory" : "null", (int)devmem_last_error());
  gen_rand_saru_c2050(states, out, 8, 1);
  printf("gen_rand_saru_c2050: last error %d\n", (int)devmem_last_error());
  printf("finalize_saru: status %d\n", (int)finalize_saru(states));
  int32_t count = -1;
  const int32_t count_status = devmem_device_count(&count);
  printf("devmem_device_count: status %d, count %d\n", (int)count_status, (int)count);
  printf("devmem_set_device: status %d\n", (int)devmem_set_device(0));
  printf("devmem_synchronize: status %d\n", (int)devmem_synchronize());
  return 0;
}

static int save(const char* file, int32_t count, int32_t draws) {
  Saru* states = init_saru(count, seed);
  double* out = devmem_alloc((int64_t)count * draws * (int64_t)sizeof(double));
  if (states == NULL || out == NULL) return fail("allocation");
  gen_rand_saru_c2050(states, out, count, draws);
  const size_t bytes = (size_t)count * 8;
  unsigned char* records = malloc(bytes);
  if (records == NULL || devmem_copy_to_host(records, states, (int64_t)bytes) != 0)
    return fail("copying the records to the host");
  FILE* saved = fopen(file, "wb");
  if (saved == NULL || fwrite(records, 1, bytes, saved) != bytes || fclose(saved) != 0) {
    perror(file);
    return 1;
  }
  free(records);
  devmem_free(out);
  finalize_saru(states);
  return 0;
}

static int resume(const char* file, int32_t count, int32_t draws) {
  const size_t bytes = (size_t)count * 8;
  unsigned char* records = malloc(bytes);
  FILE* saved = fopen(file, "rb");
  if (records == NULL || saved == NULL || fread(records, 1, bytes, saved) != bytes) {
    perror(file);
    return 1;
  }
  fclose(saved);
  Saru* states = devmem_alloc((int64_t)bytes);
  const size_t elements = (size_t)count * (size_t)draws;
  double* out = devmem_alloc((int64_t)(elements * sizeof(double)));
  double* host = malloc(elements * sizeof(double));
  if (states == NULL || out == NULL || host == NULL) return fail("allocation");
  if (devmem_copy_to_device(states, records, (int64_t)bytes) != 0)
    return fail("restoring the records");
  gen_rand_saru_c1060(states, out, count, draws);
  if (devmem_copy_to_host(host, out, (int64_t)(elements * sizeof(double))) != 0)
    return fail("copying the draws to the host");
  for (size_t e = 0; e < elements; ++e) {
    uint64_t bits;
    memcpy(&bits, &host[e], sizeof bits);
    printf("%016" PRIx64 "\n", bits);
  }
  free(host);
  free(records);
  devmem_free(out);
  devmem_free(states);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "no-device") == 0) return no_device();
  if (argc == 5 && strcmp(argv[1], "save") == 0)
    return save(argv[2], (int32_t)atoi(argv[3]), (int32_t)atoi(argv[4]));
  if (argc == 5 && strcmp(argv[1], "resume") == 0)
    return resume(argv[2], (int32_t)atoi(argv[3]), (int32_t)atoi(argv[4]));
  fprintf(stderr,
          "usage: devmem_probe no-device | save FILE COUNT DRAWS | resume FILE COUNT DRAWS\n");
  return 1;
}
