/* One simulation's generators split over several MPI processes, each on a device of its node.

   N generators are split over the processes in uneven blocks. Each process seeds its own
   block with init_saru_from, so that generator g is Saru(g, seed) whichever process holds it,
   draws with both draw functions, and the blocks are gathered on rank 0, which compares them
   bit for bit with the draws of one process that holds all N generators (init_saru). The
   result depends only on each generator's global number, not on how many processes ran it.

   Each process chooses its device from its rank within its node, so that the processes of one
   node spread over that node's devices.

   Usage: mpirun -np P global_streams. Exit status 0 when the gathered draws are identical to
   the single-process ones, 1 when they differ, 2 when MPI or the runtime fails. */
#include <mpi.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <devmem/devmem.h>
#include <gpurng/gpurng.h>

enum { generators = 100003, first_draws = 2, second_draws = 3 };
static const int32_t seed = 1952;

/* The first generator of process `rank` of `size`: blocks that grow with the rank, so that
   no two processes hold the same number of generators. */
static int32_t block_start(int rank, int size) {
  return (int32_t)((int64_t)generators * rank * rank / ((int64_t)size * size));
}

/* Chooses a device of this node from the process's rank among the node's processes. */
static int choose_device(void) {
  MPI_Comm node;
  int node_rank = 0;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  MPI_Comm_rank(node, &node_rank);
  MPI_Comm_free(&node);
  int32_t devices = 0;
  if (devmem_device_count(&devices) != 0 || devices == 0) return -1;
  const int32_t device = node_rank % devices;
  return devmem_set_device(device) == 0 ? device : -1;
}

/* Draws `first_draws` times with gen_rand_saru_c1060 and then `second_draws` times with
   gen_rand_saru_c2050 from `count` generators, and copies both output arrays to `host`, one
   after the other. Returns 0, or the runtime's error. A process without generators (more
   processes than generators) has nothing to draw. */
static int32_t draw_both(Saru* states, int32_t count, double* host) {
  if (count == 0) return 0;
  const int64_t first_bytes = (int64_t)count * first_draws * (int64_t)sizeof(double);
  const int64_t second_bytes = (int64_t)count * second_draws * (int64_t)sizeof(double);
  double* out = devmem_alloc(first_bytes + second_bytes);
  if (states == NULL || out == NULL) return devmem_last_error();
  gen_rand_saru_c1060(states, out, count, first_draws);
  gen_rand_saru_c2050(states, out + (size_t)count * first_draws, count, second_draws);
  const int32_t status = devmem_copy_to_host(host, out, first_bytes + second_bytes);
  devmem_free(out);
  return status;
}

/* Gathers every process's draws on rank 0 in the layout that one process holding all the
   generators has: in each output array, draw k of generator g at element k * N + g. */
static void gather(const double* mine, int32_t first, int32_t count, double* all, int size) {
  int counts[size], starts[size];
  const int draws_of[2] = {first_draws, second_draws};
  size_t mine_offset = 0, all_offset = 0;
  MPI_Gather(&count, 1, MPI_INT, counts, 1, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Gather(&first, 1, MPI_INT, starts, 1, MPI_INT, 0, MPI_COMM_WORLD);
  for (int array = 0; array < 2; ++array) {
    for (int k = 0; k < draws_of[array]; ++k) {
      MPI_Gatherv(mine + mine_offset + (size_t)k * count, count, MPI_DOUBLE,
                  all + all_offset + (size_t)k * generators, counts, starts, MPI_DOUBLE, 0,
                  MPI_COMM_WORLD);
    }
    mine_offset += (size_t)count * draws_of[array];
    all_offset += (size_t)generators * draws_of[array];
  }
}

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int device = choose_device();

  const int32_t first = block_start(rank, size);
  const int32_t count = block_start(rank + 1, size) - first;
  const size_t per_generator = first_draws + second_draws;
  double* mine = malloc(((size_t)count * per_generator + 1) * sizeof(double)); /* never 0 bytes */
  double* all = rank == 0 ? malloc((size_t)generators * per_generator * sizeof(double)) : NULL;
  double* alone = rank == 0 ? malloc((size_t)generators * per_generator * sizeof(double)) : NULL;
  if (mine == NULL || (rank == 0 && (all == NULL || alone == NULL))) MPI_Abort(MPI_COMM_WORLD, 2);

  /* init_saru_from refuses a count of 0 with NULL: a process without generators seeds none,
     and finalize_saru(NULL) releases nothing. */
  Saru* states = count > 0 ? init_saru_from(first, count, seed) : NULL;
  int32_t status = draw_both(states, count, mine);
  finalize_saru(states);
  printf("rank %d: device %d, generators %d to %d\n", rank, device, (int)first,
         (int)(first + count - 1));
  int failed = status != 0, any_failed = 0;
  MPI_Allreduce(&failed, &any_failed, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  if (any_failed) {
    if (failed) fprintf(stderr, "rank %d: %s\n", rank, devmem_error_text(status));
    MPI_Finalize();
    return 2;
  }

  gather(mine, first, count, all, size);
  int verdict = 0;
  if (rank == 0) {
    Saru* everyone = init_saru(generators, seed);
    status = draw_both(everyone, generators, alone);
    finalize_saru(everyone);
    const size_t bytes = (size_t)generators * per_generator * sizeof(double);
    verdict = status != 0 ? 2 : memcmp(all, alone, bytes) != 0;
    printf("%d processes: the gathered draws are %s the single-process draws\n", size,
           verdict == 0 ? "identical to" : "not");
  }
  MPI_Bcast(&verdict, 1, MPI_INT, 0, MPI_COMM_WORLD);
  free(mine);
  free(all);
  free(alone);
  MPI_Finalize();
  return verdict;
}
