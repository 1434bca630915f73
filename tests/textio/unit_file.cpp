/*
 * Captures the bytes that a unit's statements produce, with a fresh scratch directory for each
 * call.
 */
#include "tests/textio/unit_file.h"

#include "tests/support/child_process.h"
#include "textio/units.h"

namespace textio_test {

std::string written_to_file(const std::function<void(std::int32_t unit)>& statements) {
  const test_support::ScratchDirectory directory;
  const std::string path = (directory / "records.txt").string();
  textio::open_unit(test_unit, path);
  statements(test_unit);
  // The close comes before the read because it writes out a line still pending.
  textio::close_unit(test_unit);
  return test_support::file_content(path);
}

}  // namespace textio_test
