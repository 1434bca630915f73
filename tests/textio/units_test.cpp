// File connections: the open statuses and accesses, replacement at the first write, closing,
// reconnecting, links and permission bits of replaced files, the files of the standard
// streams, and the unit inquiry.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Until the close the name keeps what it held (or stays free), and the new content waits in
// one hidden file beside it; the close puts the new content in its place.
TEST_F(FileConnection, ANewContentTakesTheNameOnlyAtTheClose) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing file" : "missing file");
    std::filesystem::remove(path("file.txt"));
    if (exists) existing_file("file.txt", "old\n");
    textio::open_unit(unit, path("file.txt"));
    textio::write_list(unit, {"new"});
    textio::write_formatted(unit, "(I5)", 1, Advance::no);
    textio::write_list(unit);
    EXPECT_EQ(test_support::read_file(path("file.txt")),
              exists ? std::optional<std::string>("old\n") : std::nullopt);
    const std::vector<std::string> during = test_support::names_in(directory_.path());
    ASSERT_EQ(during.size(), exists ? 2u : 1u);
    EXPECT_TRUE(during.front().starts_with(".file.txt.")) << during.front();
    textio::close_unit(unit);
    EXPECT_EQ(file_content(path("file.txt")), " new\n    1 \n\n");
    EXPECT_EQ(test_support::names_in(directory_.path()), std::vector<std::string>{"file.txt"});
  }
}

// The new file takes over the permission bits of the one it replaces; a new one gets those
// that the umask leaves of rw-rw-rw-, as any new file.
TEST_F(FileConnection, ReplacedFilesKeepTheirPermissionBits) {
  for (const std::filesystem::perms mode :
       {std::filesystem::perms(0600), std::filesystem::perms(0640), std::filesystem::perms(0755),
        std::filesystem::perms(02770)}) {
    const std::string file = existing_file("mode.txt", "old\n");
    std::filesystem::permissions(file, mode);
    // As the platform keeps them: it drops the set-group-ID bit for a group not the process's.
    const std::filesystem::perms before = std::filesystem::status(file).permissions();
    textio::open_unit(unit, file);
    textio::write_list(unit, {"new"});
    textio::close_unit(unit);
    EXPECT_EQ(std::filesystem::status(file).permissions(), before);
    EXPECT_EQ(file_content(file), " new\n");
  }
  const mode_t umask_now = umask(022);
  umask(umask_now);
  textio::open_unit(unit, path("fresh.txt"));
  textio::write_list(unit, {"new"});
  textio::close_unit(unit);
  EXPECT_EQ(std::filesystem::status(path("fresh.txt")).permissions(),
            std::filesystem::perms(0666 & ~umask_now));
}

// A process that may give a file away (the superuser) keeps the owner and group of the file
// it replaces.
TEST_F(FileConnection, ReplacedFilesKeepTheirOwnerWhereTheProcessMaySetIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  constexpr uid_t owner = 4321;
  constexpr gid_t group = 8765;
  const std::string file = existing_file("owned.txt", "old\n");
  ASSERT_EQ(chown(file.c_str(), owner, group), 0);
  textio::open_unit(unit, file);
  textio::write_list(unit, {"new"});
  textio::close_unit(unit);
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, owner);
  EXPECT_EQ(status.st_gid, group);
  EXPECT_EQ(file_content(file), " new\n");
}

// An ordinary owner's file keeps its set-user-ID, set-group-ID and sticky bits, which the
// platform clears when an unprivileged process writes a file. The writer runs as nobody, in
// a directory of nobody's, when the test runs as the superuser (who keeps the bits anyway).
TEST_F(FileConnection, OrdinaryOwnersKeepTheSetIdAndStickyBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to run the writer as nobody";
  constexpr uid_t nobody = 65534;
  constexpr gid_t nogroup = 65534;
  ASSERT_EQ(chown(directory_.path().c_str(), nobody, nogroup), 0);
  for (const mode_t mode : {04755, 02775, 06755, 01644}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
    SCOPED_TRACE(std::string("mode ") + octal);
    const std::string file = existing_file("setid.txt", "old\n");
    ASSERT_EQ(chown(file.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    const test_support::ChildResult result = test_support::run_in_child([&] {
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(3);
      textio::open_unit(unit, file);
      textio::write_list(unit, {"new"});
      textio::close_unit(unit);
    });
    EXPECT_EQ(result.exit_status, 0) << result.err;
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_uid, nobody);
    EXPECT_EQ(file_content(file), " new\n");
  }
}

// A symbolic link stays a link and the file it leads to is replaced, a link to a file still
// to be made leads to the file made, and a second hard link keeps the former content.
TEST_F(FileConnection, LinksLeadToTheFileReplacedAndOtherNamesKeepTheFormerOne) {
  std::filesystem::create_directory(path("data"));
  std::filesystem::create_directory(path("links"));
  existing_file("data/table.txt", "old\n");
  std::filesystem::create_symlink("../data/table.txt", path("links/to_table"));
  std::filesystem::create_symlink("to_table", path("links/to_link"));
  std::filesystem::create_symlink("../data/later.txt", path("links/to_later"));
  std::filesystem::create_hard_link(path("data/table.txt"), path("data/second_name.txt"));
  struct Case {
    std::string name, written, target;
  };
  const Case cases[] = {
      {"links/to_table", "first", "data/table.txt"},
      {"links/to_link", "second", "data/table.txt"},
      {"links/to_later", "third", "data/later.txt"},
  };
  for (const Case& c : cases) {
    textio::open_unit(unit, path(c.name));
    textio::write_list(unit, {c.written});
    textio::close_unit(unit);
    EXPECT_TRUE(std::filesystem::is_symlink(path(c.name))) << c.name;
    EXPECT_EQ(file_content(path(c.target)), " " + c.written + "\n") << c.name;
  }
  EXPECT_EQ(file_content(path("data/second_name.txt")), "old\n");
  EXPECT_EQ(test_support::names_in(path("data")),
            (std::vector<std::string>{"later.txt", "second_name.txt", "table.txt"}));
}

// In a sticky directory that all may write, a link is followed only when it is the writer's
// own or the directory owner's: one that another user made there (to lead the writer's
// records into a file of the writer's) is refused, and the file it leads to is as it was.
// The writer is the superuser and nobody in turn, where the test runs as the superuser.
TEST_F(FileConnection, LinksOfOtherUsersInSharedDirectoriesAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser, to make links as nobody";
  constexpr uid_t nobody = 65534;
  constexpr gid_t nogroup = 65534;
  const auto as_nobody = [&](const std::function<void()>& body) {
    return test_support::run_in_child([&] {
      if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(3);
      body();
    });
  };
  const auto write_through = [&](const std::string& link) {
    textio::open_unit(unit, link);
    textio::write_list(unit, {"new"});
    textio::close_unit(unit);
  };
  ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0);
  std::filesystem::create_directory(path("shared"));
  ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
  // The file the links lead to, in a directory where either writer may replace it.
  std::filesystem::create_directory(path("data"));
  ASSERT_EQ(chmod(path("data").c_str(), 0777), 0);
  const std::string victim = existing_file("data/victim.conf", "old\n");
  ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
  const std::string nobodys_link = path("shared/nobodys");
  ASSERT_EQ(as_nobody([&] { _exit(symlink(victim.c_str(), nobodys_link.c_str()) == 0 ? 0 : 4); })
                .exit_status,
            0);

  // The superuser does not follow nobody's link.
  const test_support::ChildResult refused = test_support::run_in_child([&] {
    write_through(nobodys_link);
  });
  EXPECT_EQ(refused.exit_status, 127);
  EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
  EXPECT_EQ(file_content(victim), "old\n");

  // Nobody follows its own link, and the superuser's own in the superuser's directory.
  EXPECT_EQ(as_nobody([&] { write_through(nobodys_link); }).exit_status, 0);
  EXPECT_EQ(file_content(victim), " new\n");
  std::filesystem::create_symlink(victim, path("shared/roots"));
  write_through(path("shared/roots"));
  EXPECT_EQ(file_content(victim), " new\n");
  EXPECT_TRUE(std::filesystem::is_symlink(nobodys_link));
}

// Naming the file that standard output or standard error writes to connects the unit to that
// stream: its records come in order with those of the standard unit and with text printed to
// the stream, and nothing written before is lost.
TEST(StandardStreamFile, RecordsGoThroughTheStreamInOrder) {
  for (const auto& [name, printed_to] :
       {std::pair{"/dev/stdout", stdout}, {"/proc/self/fd/1", stdout}, {"/dev/stderr", stderr}}) {
    SCOPED_TRACE(name);
    const std::int32_t standard_unit =
        printed_to == stdout ? textio::stdout_unit : textio::stderr_unit;
    const test_support::ChildResult result = test_support::run_in_child([&] {
      textio::write_list(standard_unit, {"before"});
      textio::open_unit(unit, name);
      std::fprintf(printed_to, "printed\n");
      textio::write_formatted(unit, "(I5)", 1, Advance::no);
      textio::write_list(standard_unit, {"between"});
      textio::write_list(unit, {"file"});
      textio::write_formatted(unit, "(I5)", 2, Advance::no);
      textio::close_unit(unit);
      textio::write_list(standard_unit, {"after"});
    });
    const std::string expected = " before\nprinted\n    1 between\n file\n    2\n after\n";
    EXPECT_EQ(printed_to == stdout ? result.out : result.err, expected);
    EXPECT_EQ(result.exit_status, 0);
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
