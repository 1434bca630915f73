// The grid's rows, record by record, against tests/examples/golden/cell_rows.txt: the rows that
// the host backend gave for fixed settings when the file was made. A change to how the kernel
// runs the step must keep every row. A change that means to give other trajectories (a new
// step matrix, say) remakes the file on purpose: run this test with OCC_UPDATE_GOLDEN=1, and
// say why in the commit.
//
// The file has one line per method, scheme, channel count and record: the case's name, the record's
// number, and the row of every cell, cell number 1 first.
#include <gating/rates.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cell_grid.h"
#include "modules/error_codes.h"
#include "tests/examples/on_device.h"

namespace {

using simulation::CellGrid;
using simulation::Drawing;

const std::string golden_file = std::string(GOLDEN_DIR) + "/cell_rows.txt";

constexpr simulation::GridShape shape{7, 5, 11};  // 385 cells, the last block partial
constexpr std::int32_t seed = 20261221;
constexpr double dt = 0.1;  // ms
constexpr std::int32_t steps_per_record = 4;
constexpr std::int32_t records = 6;
constexpr double clamp_depolarisation = 40.0;  // mV

struct Case {
  std::string name;
  simulation::ChannelScheme scheme;
  std::int32_t channels;
  simulation::Method method;
};

// The program's built-in schemes, families of gates stepped in closed form.
std::vector<Case> cases() {
  using simulation::Method;
  const simulation::ChannelScheme potassium(occtools::gating::GateFamily{
      4, occtools::gating::rates::potassium_alpha_n(clamp_depolarisation),
      occtools::gating::rates::potassium_beta_n(clamp_depolarisation)});
  const simulation::ChannelScheme two_state(occtools::gating::GateFamily{1, 0.5, 1.0});
  return {{"two_state_10", two_state, 10, Method::per_channel},
          {"potassium_1", potassium, 1, Method::per_channel},
          {"potassium_10", potassium, 10, Method::per_channel},
          {"potassium_100", potassium, 100, Method::per_channel},
          {"multinomial_two_state_10", two_state, 10, Method::multinomial},
          {"multinomial_potassium_100", potassium, 100, Method::multinomial},
          {"gillespie_two_state_10", two_state, 10, Method::gillespie},
          {"gillespie_potassium_100", potassium, 100, Method::gillespie}};
}

// The ways of drawing that the case's method serves.
std::vector<Drawing> drawings(const Case& c) {
  if (c.method == simulation::Method::per_channel)
    return {Drawing::in_kernel, Drawing::through_array};
  return {Drawing::in_kernel};
}

// Key: the case's name and the record's number.
using Golden = std::map<std::pair<std::string, std::int32_t>, std::vector<std::int64_t>>;

Golden read_golden() {
  Golden golden;
  std::ifstream in(golden_file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    std::int32_t record = 0;
    fields >> name >> record;
    std::vector<std::int64_t>& rows = golden[{name, record}];
    for (std::int64_t row = 0; fields >> row;) rows.push_back(row);
  }
  return golden;
}

// The rows of the case's grid at records 1 to `records`, its draws taken the given way.
std::vector<std::vector<std::int64_t>> simulate(const Case& c, Drawing drawing) {
  std::int32_t status = -1;
  CellGrid grid(shape, c.channels, c.scheme, dt, c.method, seed, status);
  EXPECT_EQ(status, error_codes::success);
  std::vector<std::vector<std::int64_t>> course(records);
  for (auto& rows : course) {
    EXPECT_EQ(grid.advance(steps_per_record, drawing), error_codes::success);
    EXPECT_EQ(grid.copy_rows(rows), error_codes::success);
  }
  return course;
}

void write_golden() {
  std::ofstream out(golden_file);
  for (const Case& c : cases()) {
    const auto course = simulate(c, Drawing::in_kernel);
    for (std::int32_t record = 1; record <= records; ++record) {
      out << c.name << ' ' << record;
      for (const std::int64_t row : course[record - 1]) out << ' ' << row;
      out << '\n';
    }
  }
  ASSERT_TRUE(out.good()) << golden_file;
}

class GatingGolden : public gating_test::OnDevice {};

TEST_F(GatingGolden, RowsAreThoseOfTheGoldenFileBothWaysOfDrawing) {
  if (const char* update = std::getenv("OCC_UPDATE_GOLDEN"); update && std::string(update) == "1")
    write_golden();
  const Golden golden = read_golden();
  ASSERT_FALSE(golden.empty()) << "no golden rows in " << golden_file;
  for (const Case& c : cases()) {
    for (const Drawing drawing : drawings(c)) {
      SCOPED_TRACE(c.name + (drawing == Drawing::in_kernel ? ", in kernel" : ", through array"));
      const auto course = simulate(c, drawing);
      for (std::int32_t record = 1; record <= records; ++record) {
        const auto found = golden.find({c.name, record});
        ASSERT_NE(found, golden.end()) << "record " << record << " missing";
        EXPECT_EQ(course[record - 1], found->second) << "record " << record;
      }
    }
  }
}

}  // namespace
