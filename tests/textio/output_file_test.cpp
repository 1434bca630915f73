// A whole file written by a program that reports its own failures: replaced as a unit's file
// is, with every failure returned instead of ending the run, and nothing changed by then.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "textio/output_file.h"

namespace {

using test_support::names_in;
using test_support::read_file;

TEST(OutputFile, TakesTheNameOnlyWhenFinishedWhole) {
  const test_support::ScratchDirectory directory;
  const std::string name = (directory / "table.txt").string();
  test_support::write_file(name, "former\n");
  {
    textio::OutputFile abandoned(name);
    abandoned.write("half of a new ");
    EXPECT_EQ(read_file(name), "former\n");
  }
  EXPECT_EQ(read_file(name), "former\n");
  EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"table.txt"});

  textio::OutputFile file(name);
  file.write("new ");
  file.write("content\n");
  EXPECT_EQ(file.finish(), 0);
  EXPECT_EQ(read_file(name), "new content\n");
  EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"table.txt"});
}

// Each failure comes back as its error number, with its text, and the run goes on.
TEST(OutputFile, ReturnsEachFailureAndChangesNothing) {
  const test_support::ScratchDirectory directory;
  std::filesystem::create_directory(directory / "folder");
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {(directory / "folder").string(), EISDIR},
      {(directory / "missing/table.txt").string(), ENOENT},
      {"/dev/full", ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    textio::OutputFile file(c.name);
    file.write("a line\n");
    EXPECT_EQ(file.finish(), c.error);
    EXPECT_EQ(file.error(), c.error);
    EXPECT_EQ(textio::error_text(c.error), std::strerror(c.error));
  }
  EXPECT_EQ(names_in(directory.path()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(names_in(directory / "folder").empty());
}

}  // namespace
