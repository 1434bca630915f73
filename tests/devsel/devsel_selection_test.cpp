// cutGetMaxGflopsDeviceId over device tables given through HOSTCUDA_DEVICES, one child
// process per table: the ordinal it returns and the two lines it prints.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/child_process.h"

namespace {

test_support::ChildResult select_among(const std::optional<std::string>& devices) {
  return test_support::run_program({.program = DEVSEL_SELECT_PROBE,
                                    .program_name = DEVSEL_SELECT_PROBE,
                                    .environment = {{"HOSTCUDA_DEVICES", devices}}});
}

std::string choice_lines(int ordinal, const std::string& name, const std::string& capability) {
  return "\nDevice " + std::to_string(ordinal) + ": \"" + name +
         "\"\nCompute Capability    : " + capability + "\n";
}

struct Case {
  const char* what;
  const char* devices;
  int ordinal;
  const char* name;
  const char* capability;
};

// Names the case in test listings, instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Selection : public testing::TestWithParam<Case> {};

TEST_P(Selection, ReturnsAndPrintsTheChosenDevice) {
  const Case& c = GetParam();
  const auto outcome = select_among(c.devices);
  EXPECT_EQ(outcome.exit_status, c.ordinal);
  EXPECT_EQ(outcome.out, choice_lines(c.ordinal, c.name, c.capability));
  EXPECT_EQ(outcome.err, "");
}

const Case selection_cases[] = {
    {"OnlyMajor3CompetesAgainstAFasterMajor2",
     "2.0,100,2000000,Fermi;3.0,2,1000000,Kepler small;3.5,4,1000000,Kepler big", 2, "Kepler big",
     "3.5"},
    {"OnlyTheNewestMajorCompetes", "5.0,1,1000000,Maxwell;3.5,100,2000000,Kepler", 0, "Maxwell",
     "5.0"},
    // Pairs of narrow wins and losses pin the cores per multiprocessor: here 4 x 8 cores x
    // 1000001 kHz against 1 x 32 cores x 1000000 kHz, and the reverse.
    {"Major1CountsEightCoresAndWinsNarrowly", "2.0,1,1000000,Fermi;1.3,4,1000001,Tesla", 1, "Tesla",
     "1.3"},
    {"Major1CountsEightCoresAndLosesNarrowly", "1.3,4,999999,Tesla;2.0,1,1000000,Fermi", 1, "Fermi",
     "2.0"},
    {"Major0CountsOneCoreAndWinsNarrowly", "1.0,1,1000000,One;0.0,8,1000001,Zero", 1, "Zero",
     "0.0"},
    {"Major0CountsOneCoreAndLosesNarrowly", "0.0,8,999999,Zero;1.0,1,1000000,One", 1, "One", "1.0"},
    {"EqualScoresGoToTheLowerOrdinal", "1.0,1,1,Slow;2.0,4,1000000,First;2.1,4,1000000,Second", 1,
     "First", "2.0"},
    {"EmulatedDeviceAlone", "9999.9999,8,3000000,Emulated", 0, "Emulated", "9999.9999"},
    // The emulated device counts one core per multiprocessor and competes on its score alone.
    {"EmulatedDeviceCountsOneCoreAndWinsNarrowly",
     "2.0,1,1000000,Fermi;9999.9999,32,1000001,Emulated", 1, "Emulated", "9999.9999"},
    {"EmulatedDeviceCountsOneCoreAndLosesNarrowly",
     "9999.9999,32,999999,Emulated;2.0,1,1000000,Fermi", 1, "Fermi", "2.0"},
    {"EmulatedDeviceLosesToTheNewestMajor", "9999.9999,1000,3000000,Emulated;3.0,1,1000,Kepler", 1,
     "Kepler", "3.0"},
    // Major 9999 with another minor counts 32 cores, but is no architecture of its own.
    {"Major9999CountsThirtyTwoCores", "2.0,1,1000000,Fermi;9999.0,1,1000001,Odd", 1, "Odd",
     "9999.0"},
    {"Major9999IsNotTheNewestMajor", "3.0,1,1000000,Kepler;9999.0,1,2000000,Odd", 0, "Kepler",
     "3.0"},
    {"OneDevice", "2.0,14,1150000,Tesla C2050", 0, "Tesla C2050", "2.0"},
    {"ScoresOfZeroAreNeverAccepted",
     "2.0,0,1000000,No multiprocessors;2.0,1,0,No clock;1.0,1,1,Tiny", 2, "Tiny", "1.0"},
    // 132 x 32 x 1980000 needs 33 bits; in 32-bit arithmetic it would turn negative and lose.
    {"ScoreBeyond32BitsWins", "9.0,1,1000,Small;9.0,132,1980000,Big", 1, "Big", "9.0"},
    {"ScoreBeyond64BitsSaturates", "3.0,2147483647,2147483647,Huge;3.0,1,1,Tiny", 0, "Huge", "3.0"},
    // A negative major names no architecture: one core per multiprocessor, like major 0.
    {"NegativeMajorCountsOneCore", "-1.0,9,1000000,Negative;1.0,1,1000000,One", 0, "Negative",
     "-1.0"},
};

INSTANTIATE_TEST_SUITE_P(Devices, Selection, testing::ValuesIn(selection_cases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SelectionOutput, PrintsTheTwoLinesOfTheChosenDevice) {
  const auto outcome = select_among("3.5,13,705500,Tesla K20c;2.0,14,1150000,Tesla C2050");
  EXPECT_EQ(outcome.out, "\nDevice 0: \"Tesla K20c\"\nCompute Capability    : 3.5\n");
}

// With no device the record stays cleared: ordinal 0, an empty name, capability 0.0.
TEST(SelectionOutput, NoDeviceGivesOrdinalZeroAndAClearedRecord) {
  const auto outcome = select_among("");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, choice_lines(0, "", "0.0"));
  EXPECT_EQ(outcome.err, "");
}

TEST(SelectionOutput, FailingCountQueryGivesOrdinalZeroAndAClearedRecord) {
  const auto outcome = select_among("2.0,many,1150000,Tesla C2050");
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, choice_lines(0, "", "0.0"));
  // The stand-in reports the malformed table once, however often it is queried.
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_NE(outcome.err.find("HOSTCUDA_DEVICES"), std::string::npos) << outcome.err;
}

TEST(SelectionOutput, DefaultTableChoosesTheEmulatedHostDevice) {
  const auto outcome = select_among(std::nullopt);
  EXPECT_EQ(outcome.exit_status, 0);
  // The name is the machine's CPU: take it from between the quotes, and check the rest.
  const auto first_quote = outcome.out.find('"');
  const auto last_quote = outcome.out.rfind('"');
  ASSERT_LT(first_quote, last_quote) << outcome.out;
  const std::string name = outcome.out.substr(first_quote + 1, last_quote - first_quote - 1);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(outcome.out, choice_lines(0, name, "9999.9999"));
}

}  // namespace
