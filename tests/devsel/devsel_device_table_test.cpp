// The host stand-in's device table as HOSTCUDA_DEVICES sets it, one child process per value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "hostcuda/hostcuda.h"
#include "tests/support/child_process.h"

namespace {

// Plain ints, because the probe prints its statuses as numbers and std::to_string then gives the
// same text.
constexpr int invalid_value = hostcuda::cudaErrorInvalidValue;
constexpr int invalid_device = hostcuda::cudaErrorInvalidDevice;
constexpr int no_device = hostcuda::cudaErrorNoDevice;

// Runs the table probe on one table. An empty string and std::nullopt are different requests: the
// first expects no device, the second the default device.
test_support::ChildResult table_for(const std::optional<std::string>& devices) {
  return test_support::run_program({.program = DEVSEL_TABLE_PROBE,
                                    .program_name = DEVSEL_TABLE_PROBE,
                                    .environment = {{"HOSTCUDA_DEVICES", devices}}});
}

// The probe's last two lines, in the order in which it asks: first the ordinal just past the
// table, then -1. With four devices these are ordinals 4 and -1; with none, 0 and -1.
std::string missing_lines(int count) {
  std::string lines;
  for (int ordinal : {count, -1}) {
    lines += "ordinal " + std::to_string(ordinal) + ": properties status " +
             std::to_string(invalid_device) + ", record untouched; attribute status " +
             std::to_string(invalid_device) + ", value untouched\n";
  }
  return lines;
}

TEST(DeviceTable, ListsTheGivenDevices) {
  // The longest name accepted; the malformed cases refuse one of 256 characters.
  const std::string long_name(255, 'n');
  // The table holds edge values that must pass: a name with a comma of its own, so only the first
  // three commas separate fields, a negative major, zero counts and the largest 32-bit clock.
  const auto outcome = table_for(
      "3.5,13,705500,Tesla K20c;2.0,14,1150000,Tesla C2050, rev. A;"
      "-1.7,0,0,x;9999.9999,1,2147483647," +
      long_name);
  EXPECT_EQ(
      outcome.out,
      "count 4 status 0\n"
      "device 0: \"Tesla K20c\" 3.5, 13 multiprocessors, 705500 kHz; "
      "attributes 3.5, 13 multiprocessors, 705500 kHz\n"
      "device 1: \"Tesla C2050, rev. A\" 2.0, 14 multiprocessors, 1150000 kHz; "
      "attributes 2.0, 14 multiprocessors, 1150000 kHz\n"
      "device 2: \"x\" -1.7, 0 multiprocessors, 0 kHz; attributes -1.7, 0 multiprocessors, 0 kHz\n"
      "device 3: \"" +
          long_name +
          "\" 9999.9999, 1 multiprocessors, 2147483647 kHz; "
          "attributes 9999.9999, 1 multiprocessors, 2147483647 kHz\n" +
          missing_lines(4));
  EXPECT_EQ(outcome.err, "");
}

TEST(DeviceTable, EmptyValueMeansNoDevice) {
  const auto outcome = table_for("");
  EXPECT_EQ(outcome.out, "count 0 status " + std::to_string(no_device) + "\n" + missing_lines(0));
  EXPECT_EQ(outcome.err, "");
}

TEST(DeviceTable, DefaultIsTheHostCpuAsOneEmulatedDevice) {
  const auto outcome = table_for(std::nullopt);
  // The name and the clock are the machine's: take them from the output, and check the rest.
  const auto name_start = outcome.out.find('"') + 1;
  // Without any quote in the output, npos + 1 wraps to 0, this second search finds nothing either,
  // and the assertion below stops the test.
  const auto name_end = outcome.out.find('"', name_start);
  ASSERT_NE(name_end, std::string::npos) << outcome.out;
  const std::string name = outcome.out.substr(name_start, name_end - name_start);
  // The emulated device is expected to count one multiprocessor per hardware thread.
  const std::string threads = std::to_string(std::thread::hardware_concurrency());
  const std::string before_clock = threads + " multiprocessors, ";
  // The search starts behind the name, so digits or words within a CPU name cannot be taken for
  // the count.
  const auto clock_start = outcome.out.find(before_clock, name_end);
  ASSERT_NE(clock_start, std::string::npos) << outcome.out;
  // strtol stops at the space before kHz, and gives 0 when no digits follow, which the check for a
  // positive clock catches.
  const long clock_khz =
      std::strtol(outcome.out.c_str() + clock_start + before_clock.size(), nullptr, 10);
  const std::string device = "9999.9999, " + before_clock + std::to_string(clock_khz) + " kHz";
  EXPECT_FALSE(name.empty());
  EXPECT_GT(clock_khz, 0);
  // The clock was read from the properties half of the line, so comparing the whole text also
  // proves that the attributes give the same clock.
  EXPECT_EQ(outcome.out, "count 1 status 0\ndevice 0: \"" + name + "\" " + device +
                             "; attributes " + device + "\n" + missing_lines(1));
  EXPECT_EQ(outcome.err, "");
}

// One refused table: `entry` counts from 1, `entry_text` is the entry as the message quotes it,
// and `problem` is the part of the message between the colon and the semicolon.
struct Malformed {
  std::string devices;
  int entry;
  std::string entry_text;
  std::string problem;
};

// Each malformed value gives no device, cudaErrorInvalidValue from the count, and one line on
// standard error that names the variable, the entry and what is wrong with it.
TEST(DeviceTable, MalformedValueIsReportedOnceAndGivesNoDevice) {
  const std::string too_long = "2.0,14,1150000," + std::string(256, 'n');
  const std::string not_an_entry = "it is not major.minor,multiprocessors,clock_khz,name";
  // The cases sit just outside what is accepted: 2147483648 is one above the largest clock, a
  // leading space spoils a number, and a trailing semicolon opens an empty second entry. In the
  // fourth case the first entry is well formed, yet the expected count is still 0, so one bad
  // entry discards the whole table.
  const Malformed cases[] = {
      {"Fermi", 1, "Fermi", not_an_entry},
      {"2.0,14,1150000", 1, "2.0,14,1150000", not_an_entry},
      {"2,14,1150000,Fermi", 1, "2,14,1150000,Fermi",
       "compute capability \"2\" is not major.minor"},
      {"3.5,1,1,K;2.x,14,1150000,Fermi", 2, "2.x,14,1150000,Fermi",
       "compute capability \"2.x\" is not major.minor"},
      {"2.0,-14,1150000,Fermi", 1, "2.0,-14,1150000,Fermi",
       "multiprocessors \"-14\" is not a whole number from 0 to 2147483647"},
      {"2.0,14,2147483648,Fermi", 1, "2.0,14,2147483648,Fermi",
       "clock_khz \"2147483648\" is not a whole number from 0 to 2147483647"},
      {"2.0,14, 1150000,Fermi", 1, "2.0,14, 1150000,Fermi",
       "clock_khz \" 1150000\" is not a whole number from 0 to 2147483647"},
      {"2.0,14,1150000,", 1, "2.0,14,1150000,", "the name is empty"},
      {too_long, 1, too_long, "the name is longer than 255 characters"},
      {"2.0,14,1150000,Fermi;", 2, "", "the entry is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devices);
    const auto outcome = table_for(c.devices);
    EXPECT_EQ(outcome.out,
              "count 0 status " + std::to_string(invalid_value) + "\n" + missing_lines(0));
    // Exact equality also proves that the message appears once, although the probe makes five
    // queries here: the count, then properties and attribute for each of the ordinals 0 and -1.
    EXPECT_EQ(outcome.err, "hostcuda: HOSTCUDA_DEVICES entry " + std::to_string(c.entry) + " (\"" +
                               c.entry_text + "\"): " + c.problem + "; no device is reported\n");
  }
}

}  // namespace
