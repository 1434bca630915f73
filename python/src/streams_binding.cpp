// The Saru streams of libgpurng on the host backend: records seeded by init_saru_from,
// advanced by gen_rand_saru_c2050 into device memory that the returned array owns, and copied
// out and back in whole.
#include <nanobind/ndarray.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "bindings.h"
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

using Draws = nb::ndarray<nb::numpy, double, nb::ndim<2>, nb::c_contig>;
using Words = nb::ndarray<nb::numpy, std::uint32_t, nb::ndim<2>, nb::c_contig>;
using InputWords = nb::ndarray<const std::uint32_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// A record is two 32-bit words (gpurng/gpurng.h).
constexpr std::size_t record_bytes = 8;
constexpr std::int64_t last_generator = std::numeric_limits<std::int32_t>::max() - 1;

// Raises the runtime's last error of this thread: MemoryError for memory that cannot be
// had, RuntimeError naming the error otherwise.
[[noreturn]] void raise_runtime_error(const std::string& what) {
  const hostcuda::cudaError_t error = hostcuda::cudaGetLastError();
  if (error == hostcuda::cudaErrorMemoryAllocation) throw std::bad_alloc();
  throw std::runtime_error(what + ": " + hostcuda::cudaGetErrorString(error));
}

void check(hostcuda::cudaError_t error, const std::string& what) {
  if (error == hostcuda::cudaSuccess) return;
  if (error == hostcuda::cudaErrorMemoryAllocation) throw std::bad_alloc();
  throw std::runtime_error(what + ": " + hostcuda::cudaGetErrorString(error));
}

class Streams {
 public:
  // Generators first to first + count - 1 under `seed`, checked against the library's range
  // before the call so that the reason can be given.
  Streams(std::int64_t count, std::int32_t seed, std::int64_t first) {
    if (count < 1 || first < 0 || first + count - 1 > last_generator)
      throw std::invalid_argument("generators " + std::to_string(first) + " to " +
                                  std::to_string(first + count - 1) + " do not lie within 0 to " +
                                  std::to_string(last_generator) +
                                  " (count must be 1 or more, first 0 or more)");
    count_ = static_cast<std::int32_t>(count);
    states_ = init_saru_from(static_cast<std::int32_t>(first), count_, seed);
    if (states_ == nullptr) raise_runtime_error("the generators cannot be seeded");
  }

  // Generators whose records are `records`, one row of (lcg_state, weyl_state) each.
  explicit Streams(const InputWords& records) : Streams(records.shape(0), 0, 0) {
    check(hostcuda::cudaMemcpy(states_, records.data(), records.shape(0) * record_bytes,
                               hostcuda::cudaMemcpyHostToDevice),
          "the records cannot be restored");
  }

  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
  ~Streams() { finalize_saru(states_); }

  std::int32_t count() const { return count_; }
  StreamRecords held_records() { return {states_, count_, &mutex_}; }

  // The next `draws` doubles of each generator: draw k of generator i at row k, column i.
  Draws draw(std::int32_t draws) {
    if (draws < 0)
      throw std::invalid_argument("draws must be 0 or more, not " + std::to_string(draws));
    const std::size_t elements = std::size_t(draws) * std::size_t(count_);
    void* out = nullptr;
    check(hostcuda::cudaMalloc(&out, elements * sizeof(double)), "no memory for the draws");
    nb::capsule owner(out, [](void* p) noexcept { hostcuda::cudaFree(p); });
    if (draws > 0) {
      nb::gil_scoped_release unlocked;
      const std::lock_guard lock(mutex_);
      // The draw call reports through the last error alone: clear what an earlier call left.
      hostcuda::cudaGetLastError();
      gen_rand_saru_c2050(states_, static_cast<double*>(out), count_, draws);
      check(hostcuda::cudaGetLastError(), "the draws were refused");
    }
    return Draws(out, {std::size_t(draws), std::size_t(count_)}, owner);
  }

  // A copy of the records, one row of (lcg_state, weyl_state) per generator.
  Words records() {
    auto* words = new std::uint32_t[std::size_t(count_) * 2];
    nb::capsule owner(words, [](void* p) noexcept { delete[] static_cast<std::uint32_t*>(p); });
    const std::lock_guard lock(mutex_);
    check(hostcuda::cudaMemcpy(words, states_, std::size_t(count_) * record_bytes,
                               hostcuda::cudaMemcpyDeviceToHost),
          "the records cannot be copied");
    return Words(words, {std::size_t(count_), 2}, owner);
  }

 private:
  Saru* states_ = nullptr;
  std::int32_t count_ = 0;
  std::mutex mutex_;  // one draw or copy of the records at a time
};

}  // namespace

StreamRecords stream_records(nb::handle streams) {
  return nb::cast<Streams&>(streams).held_records();
}

void bind_streams(nb::module_& module) {
  nb::class_<Streams>(module, "_Streams")
      .def(nb::init<std::int64_t, std::int32_t, std::int64_t>(), nb::arg("count"), nb::arg("seed"),
           nb::arg("first"))
      .def(nb::init<const InputWords&>(), nb::arg("records"))
      .def_prop_ro("count", &Streams::count)
      .def("draw", &Streams::draw, nb::arg("draws"))
      .def("records", &Streams::records);
}

}  // namespace occtools_python
