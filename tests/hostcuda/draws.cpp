/*
 * Makes the same seeded draws through the library and through the host rule, and tells whether the
 * final records and the output agree bit for bit.
 */
#include "tests/hostcuda/draws.h"

#include "gpurng/gpurng.h"
#include "tests/gpurng/device_arrays.h"
#include "tests/gpurng/host_reference.h"

#include <cstddef>
#include <vector>

namespace hostcuda_test {

bool draws_come_right(std::int32_t count, std::int32_t draws) {
  constexpr std::int32_t seed = 2718;
  const std::size_t elements = std::size_t(count) * std::size_t(draws);
  const gpurng_test::Generators generators(count, seed);
  const gpurng_test::DeviceDoubles out(elements);
  gen_rand_saru_c2050(generators.get(), out.get(), count, draws);
  std::vector<Saru> records = gpurng_test::seeded(count, seed);
  std::vector<std::uint64_t> expected(elements);
  gpurng_test::draw_on_host(records, expected, count, draws);
  // Read back only after the draw, which advances the records just as draw_on_host advances its
  // own.
  const std::vector<Saru> drawn_records = generators.records();
  // Unequal sizes keep the loop from starting, so no index passes the end of `drawn_records`.
  bool records_right = drawn_records.size() == records.size();
  for (std::size_t i = 0; records_right && i < records.size(); ++i) {
    records_right = drawn_records[i].lcg_state == records[i].lcg_state &&
                    drawn_records[i].weyl_state == records[i].weyl_state;
  }
  return records_right && out.bits() == expected;
}

}  // namespace hostcuda_test
