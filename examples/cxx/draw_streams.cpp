// Draws from libgpurng's generators through the installed occtools package, with device
// memory from libdevmem, and asks libdevsel for the fastest device. Checks that the first three
// draws of generator 0 under seed 0 have their known bit patterns, that both draw functions give
// the same doubles, and, when an ordinal is given on the command line, that the device selection
// returns it.
//
// Usage: draw_streams [expected-device-ordinal]. Exit status 0 when every check holds, 1 when
// one fails, 2 when the command line or the runtime fails.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include <devmem/devmem.h>
#include <devsel/devsel.h>
#include <gpurng/gpurng.h>
#include <modules/matrix.h>

namespace {

// Not a multiple of a block: the last block is partial.
constexpr std::int32_t generator_count = 1000;
constexpr std::int32_t draw_count = 3;
constexpr std::int32_t common_seed = 0;

// Bit patterns of the first three draws of generator 0 under seed 0.
constexpr std::uint64_t first_draws_of_generator_0[draw_count] = {
    0x3FCA0D2ED9E7B7BC, 0x3FBB57EEB9AE87F9, 0x3FEB052181A245C9};

using DrawFunction = void (*)(Saru*, double*, std::int32_t, std::int32_t);

// Seeds generator_count generators, draws draw_count doubles from each with `draw` and copies them
// into `draws`, a Double matrix of generator_count rows and draw_count columns: the device array's
// layout (draw k of generator i at element k * count + i) is the matrix's column-major storage, so
// draw k of generator i is draws(i + 1, k + 1). Returns false when the runtime fails.
bool draw_into(DrawFunction draw, occ::DoubleMatrix& draws) {
  std::int32_t status = 0;
  draws.allocate(generator_count, draw_count, status);
  if (status != 0) return false;
  const std::int64_t bytes = draws.size() * std::int64_t{sizeof(double)};
  Saru* states = init_saru(generator_count, common_seed);
  auto* out = static_cast<double*>(devmem_alloc(bytes));
  bool drawn = states != nullptr && out != nullptr;
  if (drawn) {
    draw(states, out, generator_count, draw_count);
    drawn = devmem_copy_to_host(draws.data(), out, bytes) == 0;
  }
  devmem_free(out);
  if (states != nullptr) drawn = finalize_saru(states) == 0 && drawn;
  return drawn;
}

bool first_draws_are_known(const occ::DoubleMatrix& draws) {
  bool known = true;
  for (std::int32_t k = 0; k < draw_count; ++k) {
    const auto bits = std::bit_cast<std::uint64_t>(draws(1, k + 1));
    if (bits != first_draws_of_generator_0[k]) {
      std::fprintf(stderr, "draw %d of generator 0 is 0x%016llX, expected 0x%016llX\n", k,
                   static_cast<unsigned long long>(bits),
                   static_cast<unsigned long long>(first_draws_of_generator_0[k]));
      known = false;
    }
  }
  return known;
}

bool same_draws(const occ::DoubleMatrix& a, const occ::DoubleMatrix& b) {
  const bool same =
      std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
  if (!same) std::fprintf(stderr, "gen_rand_saru_c1060 and gen_rand_saru_c2050 differ\n");
  return same;
}

bool device_is_expected(std::int32_t device, std::optional<std::int32_t> expected) {
  if (!expected || device == *expected) return true;
  std::fprintf(stderr, "the fastest device is %d, expected %d\n", device, *expected);
  return false;
}

std::optional<std::int32_t> parse_ordinal(const char* text) {
  std::int32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [rest, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || rest != end || value < 0) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::int32_t> expected_device;
  if (argc > 2 || (argc == 2 && !(expected_device = parse_ordinal(argv[1])))) {
    std::fprintf(stderr, "usage: draw_streams [expected-device-ordinal]\n");
    return 2;
  }

  const std::int32_t device = cutGetMaxGflopsDeviceId();
  std::printf("fastest device: %d\n", device);

  occ::DoubleMatrix by_c1060;
  occ::DoubleMatrix by_c2050;
  if (!draw_into(gen_rand_saru_c1060, by_c1060) || !draw_into(gen_rand_saru_c2050, by_c2050)) {
    std::fprintf(stderr, "the runtime could not provide or copy the device arrays\n");
    return 2;
  }
  std::printf("first draws of generator 0: %.10f %.10f %.10f\n", by_c1060(1, 1), by_c1060(1, 2),
              by_c1060(1, 3));

  // Every check runs, so that a failure reports all that is wrong.
  const bool known = first_draws_are_known(by_c1060);
  const bool same = same_draws(by_c1060, by_c2050);
  const bool selected = device_is_expected(device, expected_device);
  const bool passed = known && same && selected;
  std::printf("%s\n", passed ? "all checks passed" : "a check failed");
  return passed ? 0 : 1;
}
