// One size of draw call measured in this process, on the launch threads that HOSTCUDA_THREADS
// gives it.
#pragma once

#include <cstdint>

namespace bench_gpurng {

// Times gen_rand_saru_c2050 over `generators` generators with `draws` draws each, a constant
// fill by the calling thread alone and, with more than one launch thread, a constant fill by
// all of them; every fill covers the bytes that a call moves (16 of record and 8 x draws of
// output per generator). The repetitions of the three are interleaved at random, and the
// median time per call of each is written on standard output as a line "<name> <ns>", name
// draw, fill_alone or fill_team. With several launch threads the draw call is first made a
// few dozen times, so that the measurement sees the launches that follow the pool's learning
// of how many helpers they want.
void measure_size(std::int32_t generators, std::int32_t draws, int repetitions);

}  // namespace bench_gpurng
