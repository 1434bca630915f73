// The ranking of occupancy vectors over arrays: the library's checked calls, one vector or row
// at a time, with the GIL released; a refusal names the vector or row by its index.
#include <nanobind/ndarray.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.h"
#include "modules/error_codes.h"
#include "modules/math_utility.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

using Vectors = nb::ndarray<const std::int64_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Rows = nb::ndarray<const std::int64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using RowArray = nb::ndarray<nb::numpy, std::int64_t, nb::ndim<1>, nb::c_contig>;
using VectorArray = nb::ndarray<nb::numpy, std::int32_t, nb::ndim<2>, nb::c_contig>;

template <typename Element>
Element* owned_elements(std::size_t count, nb::capsule& owner) {
  auto* elements = new Element[count];
  owner = nb::capsule(elements, [](void* p) noexcept { delete[] static_cast<Element*>(p); });
  return elements;
}

// The reason for a refusal of the library's ranking calls.
std::string reason_for(std::int32_t status, const math_utility::OccupancyRanking& ranking) {
  const std::string channels = std::to_string(ranking.channels());
  switch (status) {
    case error_codes::err_occupancy_vector_length:
      return "it has not one entry per state (" + std::to_string(ranking.states()) + ")";
    case error_codes::err_occupancy_entry_negative: return "an entry is negative";
    case error_codes::err_occupancy_sum_mismatch:
      return "its entries do not add up to the " + channels + " channels";
    case error_codes::err_occupancy_row_out_of_range:
      return "it is outside 0 to " + std::to_string(ranking.rows() - 1);
    default: return "status " + std::to_string(status);
  }
}

class Ranking {
 public:
  Ranking(std::int32_t channels, std::int32_t states) : ranking_(channels, states, status_) {
    if (status_ == error_codes::err_occupancy_allocate_mem) throw std::bad_alloc();
    if (status_ != error_codes::success)
      throw std::invalid_argument(
          std::to_string(channels) + " channels over " + std::to_string(states) +
          " states have no ranking: the channels must be 0 or more, the states 1 or more, and "
          "the vectors fewer than 2^63");
  }

  std::int32_t channels() const { return ranking_.channels(); }
  std::int32_t states() const { return ranking_.states(); }
  std::int64_t rows() const { return ranking_.rows(); }

  // The 0-based rows of the vectors, one per row of `vectors`.
  RowArray row_of(const Vectors& vectors) const {
    const std::size_t count = vectors.shape(0);
    const std::size_t width = vectors.shape(1);
    nb::capsule owner;
    std::int64_t* rows = owned_elements<std::int64_t>(count, owner);
    std::int32_t status = error_codes::success;
    std::size_t bad = 0;
    {
      nb::gil_scoped_release unlocked;
      std::vector<std::int32_t> entries(width);
      for (std::size_t v = 0; v < count && status == error_codes::success; ++v) {
        bad = v;
        status = narrowed(vectors.data() + v * width, entries);
        if (status == error_codes::success) status = ranking_.row_of(entries, rows[v]);
        --rows[v];
      }
    }
    if (status != error_codes::success)
      throw std::invalid_argument("vector " + std::to_string(bad) +
                                  " has no row: " + reason_for(status, ranking_));
    return RowArray(rows, {count}, owner);
  }

  // The vectors of the 0-based `rows`, one per row of the result.
  VectorArray vector_of(const Rows& rows) const {
    const std::size_t count = rows.shape(0);
    const auto width = static_cast<std::size_t>(ranking_.states());
    nb::capsule owner;
    std::int32_t* vectors = owned_elements<std::int32_t>(count * width, owner);
    std::int32_t status = error_codes::success;
    std::size_t bad = 0;
    {
      nb::gil_scoped_release unlocked;
      for (std::size_t r = 0; r < count && status == error_codes::success; ++r) {
        bad = r;
        // A row of -1 asks for row 0 of the library's rows, which it refuses as out of range.
        status = ranking_.vector_of(rows.data()[r] + 1, {vectors + r * width, width});
      }
    }
    if (status != error_codes::success)
      throw std::invalid_argument("row " + std::to_string(bad) + " (" +
                                  std::to_string(rows.data()[bad]) +
                                  ") has no vector: " + reason_for(status, ranking_));
    return VectorArray(vectors, {count, width}, owner);
  }

 private:
  // The entries as the library's 32-bit counts; an entry beyond 32 bits cannot be part of a
  // vector of at most 2^31 - 1 channels, so it is refused as not adding up.
  std::int32_t narrowed(const std::int64_t* entries, std::vector<std::int32_t>& out) const {
    if (out.size() != static_cast<std::size_t>(ranking_.states()))
      return error_codes::err_occupancy_vector_length;
    for (std::size_t s = 0; s < out.size(); ++s) {
      if (entries[s] < 0) return error_codes::err_occupancy_entry_negative;
      if (entries[s] > std::numeric_limits<std::int32_t>::max())
        return error_codes::err_occupancy_sum_mismatch;
      out[s] = static_cast<std::int32_t>(entries[s]);
    }
    return error_codes::success;
  }

  std::int32_t status_ = error_codes::success;
  math_utility::OccupancyRanking ranking_;
};

}  // namespace

void bind_ranking(nb::module_& module) {
  nb::class_<Ranking>(module, "_Ranking")
      .def(nb::init<std::int32_t, std::int32_t>(), nb::arg("m"), nb::arg("n"))
      .def_prop_ro("channels", &Ranking::channels)
      .def_prop_ro("states", &Ranking::states)
      .def_prop_ro("rows", &Ranking::rows)
      .def("row_of", &Ranking::row_of, nb::arg("vectors"))
      .def("vector_of", &Ranking::vector_of, nb::arg("rows"));
}

}  // namespace occtools_python
