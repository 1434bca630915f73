#include "unit_file.h"

#include "child_process.h"
#include "textio/units.h"

namespace textio_test {

std::string written_to_file(const std::function<void(std::int32_t unit)>& statements) {
  const ScratchDirectory directory;
  const std::string path = (directory / "records.txt").string();
  textio::open_unit(test_unit, path);
  statements(test_unit);
  textio::close_unit(test_unit);
  return file_content(path);
}

}  // namespace textio_test
