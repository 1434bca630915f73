// File connections: the open statuses and accesses, truncation at the first write, closing,
// reconnecting, and the unit inquiry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child_process.h"
#include "textio/formatted_write.h"
#include "textio/records.h"
#include "textio/units.h"

namespace {

using test_support::file_content;
using textio::Advance;
using textio::OpenAccess;
using textio::OpenAction;
using textio::OpenOptions;
using textio::OpenStatus;

constexpr std::int32_t unit = 40;

class FileConnection : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (directory_ / name).string(); }

  std::string existing_file(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  test_support::ScratchDirectory directory_;
};

struct OpenCase {
  const char* description;
  OpenOptions options;
  bool writes;
  std::string content;  // of the file afterwards; it held "old content\nof two lines\n"
};

TEST_F(FileConnection, StatusAndAccessDecideWhatRemains) {
  const std::string old = "old content\nof two lines\n";
  const OpenOptions unknown{};
  const OpenOptions replace{OpenStatus::replace, OpenAccess::sequential, OpenAction::readwrite};
  const OpenOptions append{OpenStatus::unknown, OpenAccess::append, OpenAction::write};
  const OpenOptions replace_write{OpenStatus::replace, OpenAccess::sequential, OpenAction::write};
  const OpenCase cases[] = {
      {"unknown, no write: content kept", unknown, false, old},
      {"unknown, written: new content only", unknown, true, " new\n"},
      {"replace, no write: emptied", replace, false, ""},
      {"replace, written", replace, true, " new\n"},
      {"replace and write only", replace_write, true, " new\n"},
      {"append, no write: content kept", append, false, old},
      {"append, written: added at the end", append, true, old + " new\n"},
  };
  for (const OpenCase& c : cases) {
    const std::string file = existing_file("file.txt", old);
    textio::open_unit(unit, file, c.options);
    if (c.writes) textio::write_list(unit, {"new"});
    textio::close_unit(unit);
    EXPECT_EQ(file_content(file), c.content) << c.description;
  }
}

TEST_F(FileConnection, MissingFilesAreCreatedByEveryStatus) {
  for (const OpenOptions options :
       {OpenOptions{}, OpenOptions{OpenStatus::replace, OpenAccess::sequential, OpenAction::write},
        OpenOptions{OpenStatus::unknown, OpenAccess::append, OpenAction::write}}) {
    std::filesystem::remove(path("created.txt"));
    textio::open_unit(unit, path("created.txt"), options);
    textio::close_unit(unit);
    EXPECT_TRUE(std::filesystem::exists(path("created.txt")));
    EXPECT_EQ(file_content(path("created.txt")), "");
  }
}

// The first write statement of any kind cuts the file, a dropped one excepted.
TEST_F(FileConnection, FirstWriteOfAnyKindCutsTheFile) {
  const std::string file = existing_file("file.txt", std::string(5000, 'x') + "\n");
  textio::open_unit(unit, file);
  textio::write_formatted(unit, "(I5)", 12, Advance::no);
  textio::close_unit(unit);
  EXPECT_EQ(file_content(file), "   12\n");
}

TEST_F(FileConnection, NamesAreTrimmedOfBlanks) {
  textio::open_unit(unit, std::string("  ") + path("named.txt") + "   ");
  textio::write_list(unit, {"here"});
  textio::close_unit(unit);
  EXPECT_EQ(file_content(path("named.txt")), " here\n");
}

TEST_F(FileConnection, CloseAddsTheLineFeedOfAPendingLineOnly) {
  textio::open_unit(unit, path("marked.txt"));
  textio::write_formatted(unit, "(I5)", 1, Advance::no);
  textio::close_unit(unit);
  textio::open_unit(unit, path("plain.txt"));
  textio::write_formatted(unit, "(I5)", 1);
  textio::close_unit(unit);
  EXPECT_EQ(file_content(path("marked.txt")), "    1\n");
  EXPECT_EQ(file_content(path("plain.txt")), "    1\n");
  textio::close_unit(unit);  // no longer connected: nothing happens
  textio::close_unit(-7);
  EXPECT_FALSE(textio::inquire_unit(unit).connected);
}

TEST_F(FileConnection, ReopeningTheSameFileKeepsTheConnection) {
  const std::string file = path("same.txt");
  textio::open_unit(unit, file);
  textio::write_formatted(unit, "(I5)", 1, Advance::no);
  textio::open_unit(unit, " " + file);
  textio::write_formatted(unit, "(I5)", 2, Advance::no);
  textio::open_unit(unit, file, {OpenStatus::unknown, OpenAccess::append});
  textio::write_list(unit, {"end"});
  textio::close_unit(unit);
  EXPECT_EQ(file_content(file), "    1    2 end\n\n");
}

// An append open of a connection that has not written yet moves to the end, and the first
// write then cuts nothing.
TEST_F(FileConnection, ReopeningWithAppendMovesToTheEnd) {
  const std::string file = existing_file("kept.txt", " old\n");
  textio::open_unit(unit, file);
  textio::open_unit(unit, file, {OpenStatus::unknown, OpenAccess::append});
  textio::write_list(unit, {"new"});
  textio::close_unit(unit);
  EXPECT_EQ(file_content(file), " old\n new\n");
}

TEST_F(FileConnection, ReopeningWithAnotherFileClosesTheFirst) {
  textio::open_unit(unit, path("first.txt"));
  textio::write_formatted(unit, "(I5)", 1, Advance::no);
  textio::open_unit(unit, path("second.txt"));
  EXPECT_EQ(file_content(path("first.txt")), "    1\n");
  textio::write_list(unit, {"second"});
  textio::close_unit(unit);
  EXPECT_EQ(file_content(path("second.txt")), " second\n");
  // Once closed, a file may be connected to another unit.
  textio::open_unit(unit + 1, path("first.txt"), {OpenStatus::unknown, OpenAccess::append});
  textio::write_list(unit + 1, {"again"});
  textio::close_unit(unit + 1);
  EXPECT_EQ(file_content(path("first.txt")), "    1\n again\n");
}

// Units far beyond the directly indexed ones, and negative ones, work the same.
TEST_F(FileConnection, AnyUnitNumberCanBeConnected) {
  for (const std::int32_t number : {255, 256, 100000, -3, 2147483647}) {
    const std::string file = path("unit" + std::to_string(number) + ".txt");
    textio::open_unit(number, file);
    EXPECT_TRUE(textio::inquire_unit(number).connected) << number;
    textio::write_formatted(number, "(I5)", 3, Advance::no);
    textio::write_formatted(number, "(I5)", 4, Advance::no);
    textio::write_list(number);
    textio::close_unit(number);
    EXPECT_EQ(file_content(file), "    3    4 \n\n") << number;
  }
}

TEST(UnitInquiry, EveryUnitExistsAndOnlyConnectedOnesAreConnected) {
  for (const std::int32_t number : {0, 5, 6}) {
    const textio::UnitInquiry inquiry = textio::inquire_unit(number);
    EXPECT_TRUE(inquiry.exists && inquiry.connected) << number;
  }
  for (const std::int32_t number : {-1, 1, 20, 1000000, -2147483647 - 1}) {
    const textio::UnitInquiry inquiry = textio::inquire_unit(number);
    EXPECT_TRUE(inquiry.exists && !inquiry.connected) << number;
  }
}

}  // namespace
