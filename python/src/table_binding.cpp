// The occupancy table, filled by the modules' enumeration into storage that the returned array
// owns, and occgen's table file read back into an array.
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "bindings.h"
#include "modules/math_utility.h"
#include "modules/matrix.h"
#include "table_reader.h"

namespace nb = nanobind;

namespace occtools_python {

namespace {

using TableArray = nb::ndarray<nb::numpy, std::int32_t, nb::ndim<2>, nb::c_contig>;

// The array of shape (rows, cols) over `matrix`'s storage, which the array keeps alive.
TableArray array_owning(occ::IntegerMatrix matrix, std::size_t rows, std::size_t cols) {
  auto* held = new occ::IntegerMatrix(std::move(matrix));
  nb::capsule owner(held, [](void* p) noexcept { delete static_cast<occ::IntegerMatrix*>(p); });
  return TableArray(held->data(), {rows, cols}, owner);
}

// A matrix of rows x cols elements with storage, or MemoryError.
occ::IntegerMatrix table_storage(std::int32_t rows, std::int32_t cols) {
  occ::IntegerMatrix matrix;
  std::int32_t status = 0;
  matrix.allocate(rows, cols, status);
  if (status != 0) throw std::bad_alloc();
  return matrix;
}

// The table of m channels over n states, checked by the caller (m >= 0, n >= 1, within the
// enumeration's limits). Each layout is filled by the enumeration whose column-major storage
// is that layout read row by row: one vector per column of the library's matrix is one vector
// per row of the array, and the other way round. The storage is created here, with a status,
// so that a table too large for memory raises MemoryError instead of ending the process: the
// column layout's enumeration keeps storage that it is given, and the row layout's inner
// procedure writes into it from its state set afresh. The state is the calling thread's, so
// threads fill tables at the same time.
TableArray occupancy_table(std::int32_t m, std::int32_t n, bool vector_per_row) {
  const std::int32_t vectors = math_utility::combination(m, n);
  occ::IntegerMatrix matrix =
      vector_per_row ? table_storage(n, vectors) : table_storage(vectors, n);
  {
    nb::gil_scoped_release unlocked;
    if (vector_per_row) {
      std::int32_t rows = 0;
      std::int32_t cols = 0;
      math_utility::count_ball2bin_t(m, n, matrix, rows, cols);
    } else {
      math_utility::row_layout_state.bins = n;
      math_utility::row_layout_state.count = 1;
      math_utility::combinator_mem_recursive(m, n, matrix);
    }
  }
  const auto vector_count = static_cast<std::size_t>(vectors);
  const auto state_count = static_cast<std::size_t>(n);
  if (vector_per_row) return array_owning(std::move(matrix), vector_count, state_count);
  return array_owning(std::move(matrix), state_count, vector_count);
}

// The table of occgen's file at `path`, read without the GIL into storage that the returned
// array owns.
TableArray read_table(const std::string& path) {
  std::int32_t* entries = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  {
    nb::gil_scoped_release unlocked;
    const table_reader::TableFile file(path);
    rows = static_cast<std::size_t>(file.rows());
    cols = static_cast<std::size_t>(file.cols());
    auto storage = std::make_unique_for_overwrite<std::int32_t[]>(rows * cols);
    file.read_into(storage.get());
    entries = storage.release();
  }
  nb::capsule owner(entries, [](void* p) noexcept { delete[] static_cast<std::int32_t*>(p); });
  return TableArray(entries, {rows, cols}, owner);
}

}  // namespace

void bind_tables(nb::module_& module) {
  // A file that cannot be read raises OSError with its errno, so FileNotFoundError and the like.
  nb::register_exception_translator([](const std::exception_ptr& error, void*) {
    try {
      std::rethrow_exception(error);
    } catch (const std::system_error& e) {
      nb::object args = nb::make_tuple(e.code().value(), e.what());
      PyErr_SetObject(PyExc_OSError, args.ptr());
    }
  });
  module.def("_occupancy_table", &occupancy_table, nb::arg("m"), nb::arg("n"),
             nb::arg("vector_per_row"));
  module.def("_read_table", &read_table, nb::arg("path"));
  module.def("_table_limit", [] { return math_utility::table_limit; });
}

}  // namespace occtools_python
