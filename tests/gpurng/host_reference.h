// The per-thread rule of libgpurng's kernels run directly on the host, from saru.h: what the
// records and the output array must hold after init_saru and the draw calls.
#pragma once

#include <cstdint>
#include <vector>

#include "gpurng/saru.h"

namespace gpurng_test {

// The records of generators first to first + count - 1, as init_saru_from(first, count, seed)
// seeds them (init_saru(count, seed) from generator 0).
std::vector<Saru> seeded(std::int32_t count, std::uint32_t seed, std::int32_t first = 0);

// Generators 0 to count - 1 of `records` draw `draws` times; draw k of generator i goes to
// element k x count + i of `out` (as bit patterns).
void draw_on_host(std::vector<Saru>& records, std::vector<std::uint64_t>& out, std::int32_t count,
                  std::int32_t draws);

// A test failure when the output arrays differ, naming how many elements differ and the
// first of them; the arrays may hold millions of elements.
void expect_same_elements(const std::vector<std::uint64_t>& actual,
                          const std::vector<std::uint64_t>& expected);

// The same for record arrays.
void expect_same_records(const std::vector<Saru>& actual, const std::vector<Saru>& expected);

}  // namespace gpurng_test
