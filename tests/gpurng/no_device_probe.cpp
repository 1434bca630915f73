// Calls exports of libgpurng as a program calls them on a machine whose CUDA runtime has no
// device to run kernels on (no driver, or no GPU), and prints what each call did. The draw
// calls and finalize_saru are given null pointers, which is what such a program holds after
// init_saru, and then host memory filled with a marker, standing for device arrays: no call
// may change a byte of it.
//
//   no_device_probe init <count>   init_saru(count, 7)
//   no_device_probe init_from <first> <count>
//                                  init_saru_from(first, count, 7)
//   no_device_probe c1060          gen_rand_saru_c1060 over 1000 generators, 3 draws
//   no_device_probe c2050          gen_rand_saru_c2050 likewise
//   no_device_probe finalize       finalize_saru
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "gpurng/gpurng.h"
#include "gpurng/saru.h"

namespace {

constexpr std::int32_t generator_count = 1000;
constexpr std::int32_t draw_count = 3;
constexpr unsigned char marker = 0xA5;

// Host memory in place of the record and output arrays, every byte the marker.
class MarkedMemory {
 public:
  Saru* states() { return reinterpret_cast<Saru*>(records_.data()); }
  double* out() { return reinterpret_cast<double*>(out_.data()); }
  bool untouched() const { return all_marked(records_) && all_marked(out_); }

 private:
  static bool all_marked(const std::vector<unsigned char>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == marker; });
  }
  std::vector<unsigned char> records_ =
      std::vector<unsigned char>(generator_count * sizeof(Saru), marker);
  std::vector<unsigned char> out_ =
      std::vector<unsigned char>(generator_count * draw_count * sizeof(double), marker);
};

void print_marked(const char* call, const MarkedMemory& memory) {
  std::printf("%s on marked memory: %s\n", call,
              memory.untouched() ? "memory untouched" : "memory changed");
}

void probe_init(std::int32_t count) {
  const Saru* states = init_saru(count, 7);
  std::printf("init_saru(%d, 7): %s\n", count, states == nullptr ? "null pointer" : "records");
}

void probe_init_from(std::int32_t first, std::int32_t count) {
  const Saru* states = init_saru_from(first, count, 7);
  std::printf("init_saru_from(%d, %d, 7): %s\n", first, count,
              states == nullptr ? "null pointer" : "records");
}

void probe_draw(const char* call, void (*draw)(Saru*, double*, std::int32_t, std::int32_t)) {
  draw(nullptr, nullptr, generator_count, draw_count);
  std::printf("%s on null pointers: returned\n", call);
  MarkedMemory memory;
  draw(memory.states(), memory.out(), generator_count, draw_count);
  print_marked(call, memory);
}

void probe_finalize() {
  std::printf("finalize_saru on a null pointer: returned %d\n", finalize_saru(nullptr));
  MarkedMemory memory;
  finalize_saru(memory.states());
  print_marked("finalize_saru", memory);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view call = argc > 1 ? argv[1] : "";
  if (call == "init" && argc > 2) {
    probe_init(static_cast<std::int32_t>(std::atoi(argv[2])));
  } else if (call == "init_from" && argc > 3) {
    probe_init_from(static_cast<std::int32_t>(std::atoi(argv[2])),
                    static_cast<std::int32_t>(std::atoi(argv[3])));
  } else if (call == "c1060") {
    probe_draw("gen_rand_saru_c1060", gen_rand_saru_c1060);
  } else if (call == "c2050") {
    probe_draw("gen_rand_saru_c2050", gen_rand_saru_c2050);
  } else if (call == "finalize") {
    probe_finalize();
  } else {
    std::fprintf(stderr, "usage: no_device_probe init <count> | c1060 | c2050 | finalize\n");
    return 2;
  }
  return 0;
}
