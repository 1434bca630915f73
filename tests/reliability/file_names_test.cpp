// occgen's file name and its 100-character limit: a longer name would be cut to the name of
// another file, so it is refused before anything is opened, and the file that the cut name
// denotes stays as it was. Names within the limit are written as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/occgen_run.h"

namespace {

using test_support::ChildResult;
using test_support::OccgenRun;

const std::string hundred(100, 'n');
const std::string former_content = "former content\n";
const std::string two_in_three_table =
    "    2    0    0 \n    1    1    0 \n    1    0    1 \n"
    "    0    2    0 \n    0    1    1 \n    0    0    2 \n\n";

std::string refusal(std::size_t length) {
  return "occgen: refused: the output file name has " + std::to_string(length) +
         " characters; it may have at most 100\n";
}

// A 100-character file holds the former content beside each run.
TEST(FileNameLimit, LongerNamesAreRefusedAndTheFileOfTheCutNameIsKept) {
  struct Case {
    std::string what, name;
    bool refused;
  };
  const Case cases[] = {
      {"101 characters", hundred + "x", true},
      {"150 characters", hundred + std::string(50, 'y'), true},
      {"100 characters and a blank inside the first 101", hundred + " z", true},
      {"100 characters", hundred, false},
      {"100 characters and trailing blanks", hundred + "   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OccgenRun occgen;
    occgen.write(hundred, former_content);
    const ChildResult result = occgen.run({"2", "3", c.name}, test_support::without_stop_report());
    if (c.refused) {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, test_support::num_args_record(3));
      EXPECT_EQ(result.err, refusal(c.name.find_last_not_of(' ') + 1));
      EXPECT_EQ(occgen.file(hundred), former_content);
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(occgen.file(hundred), two_in_three_table);
    }
    EXPECT_EQ(occgen.names(), std::vector<std::string>{hundred});
  }
}

}  // namespace
