// A check that a process's launches compute what they should, whatever threads run them:
// draws of libgpurng, compared with its per-thread rule run directly on the host.
#pragma once

#include <cstdint>

namespace hostcuda_test {

// Whether `draws` draws of each of `count` generators, through gen_rand_saru_c2050, give the
// host's values and leave the records where the host's leave them.
bool draws_come_right(std::int32_t count = 3000, std::int32_t draws = 8);

}  // namespace hostcuda_test
