// The reference simulation as a user runs it: each option's effect on the table it writes, the
// table's layout, the run log beside it, the refusal of every setting it cannot use (a
// message, exit status 2, and no output file made or changed), the files it must not write
// (through links that others made, the rates file, the run log), the output replaced as
// occgen replaces its table, and runs ended by a signal or run side by side.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/occgen_run.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::file_content;
using test_support::names_in;
using test_support::read_file;
using test_support::ScratchDirectory;

// A small, fast run unless a test says otherwise.
const std::vector<std::string> small_run = {"--grid", "8x8x8",          "--duration",
                                            "2",      "--record-every", "0.5"};

struct Table {
  std::vector<std::string> header;  // without the leading "# "
  std::vector<std::string> columns;
  std::vector<std::vector<double>> records;
  bool well_formed = true;  // no trailing blank, every record as wide as the columns
};

Table read_table(const std::string& text) {
  Table table;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.back() == ' ' || line.back() == '\t') table.well_formed = false;
    if (line.starts_with("# ")) {
      table.header.push_back(line.substr(2));
      continue;
    }
    std::istringstream fields(line);
    std::vector<double>& record = table.records.emplace_back();
    for (double value; fields >> value;) record.push_back(value);
    if (!fields.eof()) table.well_formed = false;
  }
  if (!table.header.empty()) {
    std::istringstream names(table.header.back());
    for (std::string name; names >> name;) table.columns.push_back(name);
  }
  for (const auto& record : table.records)
    if (record.size() != table.columns.size()) table.well_formed = false;
  return table;
}

// Each state's simulated mean lies within 5 standard errors of the master equation's.
void expect_follows_master_equation(const Table& table) {
  for (const auto& record : table.records)
    for (std::size_t s = 1; s + 2 < record.size(); s += 3)
      EXPECT_LE(std::abs(record[s] - record[s + 1]), 5 * record[s + 2] + 1e-12)
          << table.columns[s] << " at t = " << record[0];
}

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
constexpr const char* setpriv_path = "/usr/bin/setpriv";

// Who runs the program: this process's user, or nobody (started through setpriv) where this
// process is the superuser.
enum class Runner { self, nobody };

std::vector<Runner> runners() {
  if (geteuid() == 0 && access(setpriv_path, X_OK) == 0) return {Runner::self, Runner::nobody};
  return {Runner::self};
}

const char* name_of(Runner runner) { return runner == Runner::self ? "as self" : "as nobody"; }

// Runs `body` in a child process as nobody; the child's exit status, 0 when it went well.
int as_nobody(const std::function<void()>& body) {
  return test_support::run_in_child([&] {
           if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(3);
           body();
         })
      .exit_status;
}

class GatingProgram : public testing::Test {
 protected:
  // Runs the program in `work_` with `args` and, unless args name one, the output `out_`.
  test_support::ChildResult run(std::vector<std::string> args, bool small = true,
                                Runner runner = Runner::self) {
    return start(std::move(args), small, runner).wait();
  }

  test_support::StartedProgram start(std::vector<std::string> args, bool small = true,
                                     Runner runner = Runner::self) {
    if (small) args.insert(args.begin(), small_run.begin(), small_run.end());
    bool has_output = false;
    for (const std::string& a : args) has_output = has_output || a.starts_with("--output");
    if (!has_output) args.insert(args.end(), {"--output", out_.string()});
    if (runner == Runner::self)
      return test_support::start_program(
          {.program = GATING_PATH, .args = args, .directory = work_});
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", GATING_PATH});
    return test_support::start_program({.program = setpriv_path, .args = args, .directory = work_});
  }

  // Makes the scratch directories nobody's, so that a run as nobody may write them.
  void give_to_nobody() const {
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    for (const fs::path& directory : {work_, results_})
      ASSERT_EQ(chown(directory.c_str(), nobody, nogroup), 0);
  }

  Table table() const { return read_table(file_content(out_)); }

  ScratchDirectory scratch_;
  fs::path work_ = scratch_.path() / "work";
  fs::path results_ = scratch_.path() / "results";
  fs::path out_ = results_ / "course.txt";

  void SetUp() override {
    fs::create_directory(work_);
    fs::create_directory(results_);
  }
};

TEST_F(GatingProgram, WritesATableOfEachStatesMeansAndTheLogBesideIt) {
  const auto result = run({}, false);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const Table course = table();
  EXPECT_TRUE(course.well_formed);
  // Defaults: potassium (5 states), 20 ms recorded every 0.5 ms, 32x32x16 cells of 10.
  const std::vector<std::string> first_columns = {"t", "mean_1", "master_1", "se_1", "mean_2"};
  ASSERT_EQ(course.columns.size(), 16u);
  EXPECT_TRUE(std::equal(first_columns.begin(), first_columns.end(), course.columns.begin()));
  EXPECT_EQ(course.columns.back(), "se_5");
  ASSERT_EQ(course.records.size(), 41u);
  EXPECT_DOUBLE_EQ(course.records.back()[0], 20.0);
  EXPECT_EQ(course.records.front()[1], 10.0);  // every channel in state 1 at t = 0
  expect_follows_master_equation(course);
  // The log is beside the output, with a right count, and nothing is left in the working
  // directory or beside the output.
  EXPECT_TRUE(names_in(work_).empty());
  EXPECT_EQ(names_in(results_), (std::vector<std::string>{"course.txt", "log_file.txt"}));
  const std::string log = file_content(results_ / "log_file.txt");
  EXPECT_NE(log.find("record 1 of 41: t = 0 ms"), std::string::npos) << log;
  EXPECT_NE(log.find("record 41 of 41: t = 20 ms"), std::string::npos) << log;
}

TEST_F(GatingProgram, EachOptionHasItsEffect) {
  const auto columns_of = [&](std::vector<std::string> args) {
    EXPECT_EQ(run(args).exit_status, 0);
    return table().columns.size();
  };
  EXPECT_EQ(columns_of({"--scheme", "two-state"}), 7u);
  EXPECT_EQ(columns_of({"--scheme", "potassium"}), 16u);
  test_support::write_file(results_ / "three.txt",
                           "# a chain of three states\nstates 3\n1 2 0.5\n2 1 1\n2 3 0.25 # on\n");
  EXPECT_EQ(columns_of({"--scheme", (results_ / "three.txt").string()}), 10u);
  test_support::write_file(results_ / "one.txt", "states 1\n");
  EXPECT_EQ(columns_of({"--scheme", (results_ / "one.txt").string()}), 4u);
  EXPECT_EQ(table().records.back()[1], 10.0);

  ASSERT_EQ(run({"--channels", "3", "--method", "per-channel"}).exit_status, 0);
  EXPECT_EQ(table().records.front()[1], 3.0);

  // Each method follows the master equation, with 200 channels per cell.
  for (const char* method : {"per-channel", "multinomial", "gillespie"}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(run({"--method", method, "--channels", "200"}).exit_status, 0);
    const Table course = table();
    EXPECT_NE(file_content(out_).find(std::string("# method ") + method), std::string::npos);
    expect_follows_master_equation(course);
  }

  ASSERT_EQ(run({"--grid", "2x3x4", "--duration", "1"}, false).exit_status, 0);
  EXPECT_NE(file_content(out_).find("24 cells"), std::string::npos);

  ASSERT_EQ(run({"--dt", "0.25", "--duration", "3", "--record-every", "1.5"}, false).exit_status,
            0);
  const Table timed = table();
  ASSERT_EQ(timed.records.size(), 3u);
  EXPECT_DOUBLE_EQ(timed.records[1][0], 1.5);

  // The same seed gives the same table, either way of drawing; another seed another one.
  ASSERT_EQ(run({"--seed", "7"}).exit_status, 0);
  const std::string seven = file_content(out_);
  ASSERT_EQ(run({"--seed", "7", "--drawing", "through-array"}).exit_status, 0);
  const std::string seven_array = file_content(out_);
  EXPECT_EQ(seven_array.substr(seven_array.find("# grid")), seven.substr(seven.find("# grid")));
  ASSERT_EQ(run({"--seed", "8"}).exit_status, 0);
  EXPECT_NE(table().records.back(), read_table(seven).records.back());

  // The clamp moves the master equation; a protocol follows the clamp up to its step and
  // the simulation follows the protocol.
  ASSERT_EQ(run({"--clamp", "0"}).exit_status, 0);
  const Table at_rest = table();
  EXPECT_NE(at_rest.records.back()[2], read_table(seven).records.back()[2]);
  ASSERT_EQ(run({"--clamp", "0", "--protocol", "1:60,1.5:-10"}).exit_status, 0);
  const Table stepped = table();
  EXPECT_EQ(stepped.records[2][2], at_rest.records[2][2]);  // t = 1 ms
  EXPECT_NE(stepped.records[3][2], at_rest.records[3][2]);  // t = 1.5 ms
  expect_follows_master_equation(stepped);
}

TEST_F(GatingProgram, HelpListsTheOptions) {
  const auto result = run({"--help"});
  EXPECT_EQ(result.exit_status, 0);
  for (const char* option :
       {"--method", "--drawing", "--scheme", "--channels", "--grid", "--dt", "--duration",
        "--record-every", "--seed", "--clamp", "--protocol", "--output", "--start", "--conducting",
        "--conductance", "--reversal", "--cells-output", "mV of depolarisation from rest", "fA"})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  EXPECT_FALSE(fs::exists(out_));
}

// Every setting that cannot be used: a message that names it, status 2, and the file already
// at the output's name left as it was, with nothing beside it.
TEST_F(GatingProgram, RefusesWhatItCannotUse) {
  test_support::write_file(results_ / "no_states.txt", "1 2 0.5\n");
  test_support::write_file(results_ / "negative.txt", "states 2\n1 2 -0.5\n");
  test_support::write_file(results_ / "self.txt", "states 2\n1 1 0.5\n");
  test_support::write_file(results_ / "outside.txt", "states 2\n1 3 0.5\n");
  test_support::write_file(results_ / "twice.txt", "states 2\n1 2 0.5\n1 2 0.5\n");
  test_support::write_file(results_ / "too_many.txt", "states 9\n");
  test_support::write_file(results_ / "fast.txt", "states 2\n1 2 1e300\n2 1 1\n");
  test_support::write_file(results_ / "busy.txt", "states 2\n1 2 1e200\n2 1 1e200\n");
  test_support::write_file(results_ / "overflowing.txt", "states 3\n1 2 1e308\n1 3 1e308\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // a part of the message
  };
  const auto file = [&](const char* name) { return (results_ / name).string(); };
  const Case cases[] = {
      {{"--method", "euler"}, "--method"},
      {{"--drawing", "somewhere"}, "--drawing"},
      {{"--method", "gillespie", "--drawing", "through-array"}, "per-channel method only"},
      {{"--method", "multinomial", "--drawing", "through-array"}, "per-channel method only"},
      {{"--scheme", file("missing.txt")}, "cannot be opened"},
      {{"--scheme", file("no_states.txt")}, "line 1"},
      {{"--scheme", file("negative.txt")}, "line 2"},
      {{"--scheme", file("self.txt")}, "another"},
      {{"--scheme", file("outside.txt")}, "1 to 2"},
      {{"--scheme", file("twice.txt")}, "twice"},
      {{"--scheme", file("too_many.txt")}, "states n"},
      {{"--channels", "-1"}, "--channels"},
      {{"--channels", "ten"}, "--channels"},
      {{"--channels", "10000000", "--scheme", "potassium"}, "occupancy table"},
      {{"--grid", "0x4x4"}, "--grid"},
      {{"--grid", "4x4"}, "--grid"},
      {{"--grid", "65536x65536x1"}, "--grid"},
      {{"--dt", "0"}, "--dt"},
      {{"--dt", "nan"}, "--dt"},
      {{"--duration", "0.15"}, "--duration"},
      {{"--duration", "-1"}, "--duration"},
      {{"--record-every", "0"}, "--record-every"},
      {{"--record-every", "0.3"}, "--record-every"},
      {{"--seed", "2147483648"}, "--seed"},
      {{"--clamp", "inf"}, "--clamp"},
      {{"--clamp", "-100000"}, "cannot be stepped"},
      {{"--clamp", "10", "--scheme", "two-state"}, "depend on the voltage only"},
      // Steps whose expected events are beyond the Gillespie stepper's limit, or overflow.
      {{"--method", "gillespie", "--scheme", file("busy.txt")}, "Gillespie stepper's limit"},
      {{"--method", "gillespie", "--scheme", file("overflowing.txt")}, "Gillespie stepper's limit"},
      {{"--method", "gillespie", "--channels", "10000", "--dt", "10", "--duration", "20",
        "--record-every", "10"},
       "at 40 mV cannot be stepped by dt: the step's expected transitions"},
      {{"--protocol", "1.5:0,1:10"}, "--protocol"},
      {{"--protocol", "25:0"}, "--protocol"},
      {{"--protocol", "1"}, "--protocol"},
      {{"--protocol", ""}, "--protocol is empty"},
      {{"--protocol", "5:40,15:0,"}, "--protocol"},
      {{"--protocol", ",5:40"}, "--protocol"},
      {{"--protocol", "5:40,,15:0"}, "--protocol"},
      // Half a step, or a hundred-billionth of one, off a whole number of steps.
      {{"--dt", "1", "--duration", "2000000000.5", "--record-every", "2000000001"}, "--duration"},
      {{"--duration", "1e-11"}, "--duration"},
      {{"--record-every", "0.50000001"}, "--record-every"},
      {{"--scheme", file("fast.txt"), "--dt", "1", "--duration", "1", "--record-every", "1"},
       "the largest exit rate times dt"},
      {{"--output", file("missing/course.txt")}, "directory"},
      {{"--output", file("log_file.txt")}, "run log's name"},
      {{"--colour", "red"}, "no option --colour"},
      {{"--seed", "1", "--seed=2"}, "twice"},
      {{"--output", file("course.txt"), "--seed"}, "needs a value"},
      {{"potassium"}, "not an option"},
      // Refused once the run has started: the array way would need 2^31 or more draws per
      // cell between records.
      {{"--scheme", "two-state", "--channels", "2000000", "--grid", "1x1x1", "--duration", "2000",
        "--record-every", "2000", "--drawing", "through-array"},
       "draws per cell"},
  };
  const std::string kept = "a table the user already has\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test_support::write_file(out_, kept);
    const auto result = run(c.args, false);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(read_file(out_), kept);
    for (const std::string& name : names_in(results_))
      EXPECT_EQ(name.find("partial"), std::string::npos) << name;
    EXPECT_TRUE(names_in(work_).empty());
  }
}

// The run log is never written through a link, nor into a file of other names, nor when it is
// not a regular file the run may write: the run is refused before it starts, and the file the
// link or the other name leads to is as it was. A link that another user made in a directory
// that all may write (nobody's, in a sticky directory, where the superuser runs) counts the
// same as the user's own.
TEST_F(GatingProgram, TheRunLogIsNeverWrittenThroughALinkOrIntoAnotherFile) {
  const bool superuser = geteuid() == 0;
  if (superuser) give_to_nobody();
  const fs::path shared = results_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const fs::path victim = scratch_.path() / "victim.conf";
  const fs::path log = shared / "log_file.txt";
  const fs::path output = shared / "result.txt";
  const std::string kept = "kept\n";
  struct Case {
    const char* what;
    std::function<void()> make;  // what lies at the log's name
    const char* message;
  };
  const Case cases[] = {
      {"a link to another file, made by nobody",
       [&] {
         if (superuser) {
           ASSERT_EQ(as_nobody([&] { _exit(symlink(victim.c_str(), log.c_str()) == 0 ? 0 : 4); }),
                     0);
         } else {
           fs::create_symlink(victim, log);
         }
       },
       "symbolic link"},
      {"a link to the output", [&] { fs::create_symlink("result.txt", log); }, "symbolic link"},
      {"a link to nowhere yet", [&] { fs::create_symlink("new.txt", log); }, "symbolic link"},
      {"a hard link to another file", [&] { fs::create_hard_link(victim, log); }, "other names"},
      {"a directory", [&] { fs::create_directory(log); }, "is a directory"},
  };
  for (const Runner runner : runners()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + name_of(runner));
      // The file that a link leads to may be written by all: only the log's own rules keep
      // the run's lines out of it.
      test_support::write_file(victim, kept);
      ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
      test_support::write_file(output, kept);
      c.make();
      const auto result = run({"--output", output.string()}, true, runner);
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(read_file(victim), kept);
      EXPECT_EQ(read_file(output), kept);
      EXPECT_FALSE(fs::exists(shared / "new.txt"));
      fs::remove_all(log);
    }
  }
  // A log that the run may not write: refused with status 2 as well.
  test_support::write_file(log, kept);
  ASSERT_EQ(chmod(log.c_str(), 0444), 0);
  const Runner unprivileged = superuser ? Runner::nobody : Runner::self;
  if (superuser) {
    ASSERT_EQ(chown(log.c_str(), nobody, nogroup), 0);
  }
  if (!superuser || runners().size() == 2) {
    const auto result = run({"--output", output.string()}, true, unprivileged);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("cannot be opened for writing"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(log), kept);
  }
}

// The output may not be the rates file, under any of its names: the run is refused and the
// scheme stays as it was.
TEST_F(GatingProgram, RefusesToWriteTheTableOverTheRatesFile) {
  const std::string scheme = "states 2\n1 2 0.5\n2 1 1\n";
  const fs::path rates = results_ / "my.txt";
  test_support::write_file(rates, scheme);
  fs::create_symlink("my.txt", results_ / "link.txt");
  fs::create_hard_link(rates, results_ / "second.txt");
  for (const char* output : {"my.txt", "link.txt", "second.txt"}) {
    SCOPED_TRACE(output);
    const auto result = run({"--scheme", rates.string(), "--output", (results_ / output).string()});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("is the rates file"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(rates), scheme);
  }
}

// The output is replaced as occgen replaces its table: the permission bits stay (a file of
// mode 0600 does not become readable by all), a symbolic link stays a link to the file
// replaced, and a link to standard output's file sends the table to standard output. As
// nobody too, where the test runs as the superuser.
TEST_F(GatingProgram, ReplacesTheOutputAsOccgenReplacesItsTable) {
  if (geteuid() == 0) give_to_nobody();
  for (const Runner runner : runners()) {
    SCOPED_TRACE(name_of(runner));
    fs::remove(results_ / "log_file.txt");  // the log of the runs before, which are not nobody's
    for (const mode_t mode : {0600, 0640, 0644}) {
      test_support::write_file(out_, "old\n");
      ASSERT_EQ(chmod(out_.c_str(), mode), 0);
      if (runner == Runner::nobody) {
        ASSERT_EQ(chown(out_.c_str(), nobody, nogroup), 0);
      }
      const auto result = run({}, true, runner);
      ASSERT_EQ(result.exit_status, 0) << result.err;
      struct stat status;
      ASSERT_EQ(stat(out_.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode);
      EXPECT_TRUE(table().well_formed);
    }
    const fs::path link = results_ / "link.txt";
    fs::create_symlink("course.txt", link);
    ASSERT_EQ(run({"--output", link.string()}, true, runner).exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(table().records.size(), 5u);
    fs::remove(link);

    fs::create_symlink("/proc/self/fd/1", link);
    const auto result = run({"--output", link.string()}, true, runner);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_table(result.out).records.size(), 5u);
    fs::remove(link);
  }
}

// The temporary files of a table's replacement: hidden, named after the table.
std::vector<std::string> temporary_files(const fs::path& directory, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : names_in(directory))
    if (entry.starts_with("." + name + ".")) found.push_back(entry);
  return found;
}

// A run-end signal while the table is being written ends the run by the signal, removes the
// table's temporary file and leaves the file at the output's name as it was.
TEST_F(GatingProgram, ASignalDuringTheTablesWriteLeavesTheFormerFileAndNoTemporaryOne) {
  // 200,001 records of the two-state channel in one cell: a table of about 13 MB.
  const std::vector<std::string> long_table = {"--grid",     "1x1x1", "--scheme",       "two-state",
                                               "--dt",       "0.001", "--duration",     "200",
                                               "--channels", "1",     "--record-every", "0.001"};
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    test_support::write_file(out_, "a table the user already has\n");
    test_support::StartedProgram started = start(long_table, false);
    bool writing = false;
    for (int wait = 0; wait < 600000 && !writing; ++wait) {
      for (const std::string& temporary : temporary_files(results_, "course.txt")) {
        std::error_code ignored;
        writing = writing || fs::file_size(results_ / temporary, ignored) > 0;
      }
      if (!writing) usleep(100);
    }
    ASSERT_TRUE(writing) << "the table's temporary file never appeared";
    kill(started.pid(), signal_number);
    const auto result = started.wait();
    EXPECT_EQ(result.signal, signal_number) << "status " << result.exit_status << result.err;
    EXPECT_EQ(read_file(out_), "a table the user already has\n");
    EXPECT_TRUE(temporary_files(results_, "course.txt").empty());
  }
}

// A grid that memory cannot hold is refused with status 2 before anything of its size is had,
// under a limit of the address space (which the sanitizers' own reservations make meaningless).
TEST_F(GatingProgram, RefusesAGridThatMemoryCannotHold) {
  if (test_support::address_space_is_the_sanitizers)
    GTEST_SKIP() << "the sanitizer reserves address space of its own";
  const auto result =
      test_support::run_program({.program = GATING_PATH,
                                 .args = {"--grid", "2147483647x1x1", "--output", out_.string()},
                                 .directory = work_,
                                 .address_space_limit = 4000000L * 1024});
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_NE(result.err.find("memory"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(out_));
}

// A rates file's name with a line feed, a tab and a backslash in it keeps the header on its
// lines: the name is shown with the characters spelled out.
TEST_F(GatingProgram, NamesInTheHeaderStayOnOneLine) {
  const fs::path rates = results_ / "two\nstates\t\\.txt";
  test_support::write_file(rates, "states 2\n1 2 0.5\n2 1 1\n");
  ASSERT_EQ(run({"--scheme", rates.string()}).exit_status, 0);
  const Table course = table();
  EXPECT_TRUE(course.well_formed);
  EXPECT_EQ(course.records.size(), 5u);
  std::size_t scheme_lines = 0;
  for (const std::string& line : course.header)
    if (line.starts_with("scheme ")) {
      ++scheme_lines;
      EXPECT_NE(line.find("two\\nstates\\t\\\\.txt, 2 states"), std::string::npos) << line;
    }
  EXPECT_EQ(scheme_lines, 1u);
}

// Runs side by side in one directory share its log, and each run's lines are whole, in order,
// and led by its own name.
TEST_F(GatingProgram, RunsSideBySideKeepTheirLogLinesWhole) {
  constexpr int runs = 4;
  std::vector<test_support::StartedProgram> started;
  for (int r = 0; r < runs; ++r)
    started.push_back(
        start({"--grid", "4x4x4", "--duration", "20", "--record-every", "0.1", "--output",
               (results_ / ("run" + std::to_string(r) + ".txt")).string()},
              false));
  for (auto& program : started) EXPECT_EQ(program.wait().exit_status, 0);
  std::map<std::string, std::vector<std::string>> lines_of;  // by the run's name
  std::istringstream log(file_content(results_ / "log_file.txt"));
  for (std::string line; std::getline(log, line);) {
    const std::size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    lines_of[line.substr(0, colon)].push_back(line.substr(colon + 2));
  }
  ASSERT_EQ(lines_of.size(), static_cast<std::size_t>(runs));
  for (const auto& [name, lines] : lines_of) {
    SCOPED_TRACE(name);
    ASSERT_EQ(lines.size(), 202u);
    for (std::size_t k = 0; k < 201; ++k)
      EXPECT_TRUE(lines[k].starts_with("record " + std::to_string(k + 1) + " of 201: "))
          << lines[k];
    EXPECT_TRUE(lines.back().starts_with("time course written to ")) << lines.back();
    EXPECT_TRUE(name.starts_with("gating[")) << name;
  }
}

// The rates files of examples/gating/schemes: the potassium file gives the built-in scheme's
// table to rounding, and every file follows its master equation through a voltage step.
TEST_F(GatingProgram, RatesFilesMayBeFunctionsOfTheVoltage) {
  const std::vector<std::string> protocol = {"--clamp",      "0",          "--protocol",
                                             "1:60,1.5:-10", "--channels", "50"};
  const auto with_scheme = [&](const std::string& scheme) {
    std::vector<std::string> args = protocol;
    args.insert(args.end(), {"--scheme", scheme});
    EXPECT_EQ(run(args).exit_status, 0) << scheme;
    return table();
  };
  const Table built_in = with_scheme("potassium");
  const Table file = with_scheme(SCHEMES_DIR "/potassium.txt");
  ASSERT_EQ(file.records.size(), built_in.records.size());
  for (std::size_t r = 0; r < file.records.size(); ++r)
    for (std::size_t s = 1; s + 2 < file.records[r].size(); s += 3) {
      const double master = built_in.records[r][s + 1];
      EXPECT_LE(std::abs(file.records[r][s + 1] - master), 1e-9 * std::abs(master))
          << file.columns[s + 1] << " at t = " << file.records[r][0];
      EXPECT_LE(std::abs(file.records[r][s] - built_in.records[r][s]),
                built_in.records[r][s + 2] + 1e-12)
          << file.columns[s] << " at t = " << file.records[r][0];
    }
  for (const char* name : {"sodium.txt", "three_state.txt"}) {
    SCOPED_TRACE(name);
    const Table course = with_scheme(std::string(SCHEMES_DIR "/") + name);
    EXPECT_NE(file_content(out_).find("# from 1.5 ms: -10 mV"), std::string::npos);
    expect_follows_master_equation(course);
  }
}

// A steady start holds the master equation at the stationary law of a constant clamp, and the
// cells follow it from the first record on; a voltage step then moves both.
TEST_F(GatingProgram, StartsSteadyWhenAsked) {
  ASSERT_EQ(run({"--start", "steady", "--channels", "100"}).exit_status, 0);
  const Table steady = table();
  EXPECT_NE(file_content(out_).find("# start steady"), std::string::npos);
  expect_follows_master_equation(steady);
  for (const auto& record : steady.records)
    for (std::size_t s = 2; s < record.size(); s += 3)
      EXPECT_NEAR(record[s], steady.records.front()[s], 1e-9 * steady.records.front()[s]);
  EXPECT_LT(steady.records.front()[1], 1.0);  // not every channel in state 1
  ASSERT_EQ(run({"--start", "steady", "--clamp", "0", "--protocol", "1:60"}).exit_status, 0);
  expect_follows_master_equation(table());
  const auto refused = run({"--start", "cold"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_NE(refused.err.find("--start"), std::string::npos);
}

// The currents: the mean current is g (V - E) times the conducting states' mean channels, and
// its theory the same of their master equation's, record by record, V the voltage from t on.
TEST_F(GatingProgram, WritesTheMeanCurrentBesideItsTheory) {
  struct Case {
    std::string conducting;
    std::vector<std::size_t> states;  // from 1
  };
  const double g = 20.0;
  const double reversal = -12.0;
  const auto voltage_at = [](double t) { return t < 1.0 ? 0.0 : t < 1.5 ? 60.0 : -10.0; };
  for (const Case& c : {Case{"5", {5}}, Case{"4,5", {4, 5}}, Case{"2,1", {1, 2}}}) {
    SCOPED_TRACE(c.conducting);
    ASSERT_EQ(run({"--clamp", "0", "--protocol", "1:60,1.5:-10", "--conducting", c.conducting,
                   "--conductance", "20", "--reversal", "-12"})
                  .exit_status,
              0);
    const Table course = table();
    ASSERT_TRUE(course.well_formed);
    ASSERT_EQ(course.columns.size(), 19u);
    EXPECT_EQ(course.columns[16], "current");
    for (const auto& record : course.records) {
      double mean_open = 0.0;
      double master_open = 0.0;
      for (const std::size_t s : c.states) {
        mean_open += record[3 * s - 2];
        master_open += record[3 * s - 1];
      }
      const double drive = g * (voltage_at(record[0]) - reversal);
      // Within the rounding of the table's 10 significant digits.
      EXPECT_NEAR(record[16], drive * mean_open, 1e-9 * std::abs(record[16]) + 1e-12) << record[0];
      EXPECT_NEAR(record[17], drive * master_open, 1e-9 * std::abs(record[17]) + 1e-12)
          << record[0];
      EXPECT_LE(std::abs(record[16] - record[17]), 5 * record[18] + 1e-9) << record[0];
    }
  }
  const std::pair<std::vector<std::string>, std::string> refusals[] = {
      {{"--conducting", "5", "--conductance", "20"}, "need all of"},
      {{"--conducting", "6", "--conductance", "20", "--reversal", "0"}, "--conducting"},
      {{"--conducting", "5,5", "--conductance", "20", "--reversal", "0"}, "--conducting"},
      {{"--conducting", "0", "--conductance", "20", "--reversal", "0"}, "--conducting"},
      {{"--conducting", "5", "--conductance", "-1", "--reversal", "0"}, "--conductance"},
      {{"--conducting", "5", "--conductance", "20", "--reversal", "x"}, "--reversal"}};
  for (const auto& [args, message] : refusals) {
    SCOPED_TRACE(testing::PrintToString(args));
    fs::remove(out_);
    const auto refused = run(args);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(out_));
  }
}

// A .npy file as numpy.load reads it: the shape from the header, the int32 counts after it.
struct NpyCounts {
  std::string dictionary;
  std::size_t data_offset = 0;
  std::vector<std::int32_t> counts;
};

NpyCounts read_npy(const fs::path& path) {
  const std::string bytes = file_content(path);
  NpyCounts npy;
  EXPECT_GE(bytes.size(), 10u);
  if (bytes.size() < 10) return npy;
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  const std::size_t length =
      static_cast<unsigned char>(bytes[8]) + 256 * static_cast<unsigned char>(bytes[9]);
  npy.dictionary = bytes.substr(10, length);
  npy.data_offset = 10 + length;
  npy.counts.resize((bytes.size() - npy.data_offset) / sizeof(std::int32_t));
  std::memcpy(npy.counts.data(), bytes.data() + npy.data_offset,
              npy.counts.size() * sizeof(std::int32_t));
  return npy;
}

// Every cell's counts: a .npy whose mean over the cells is the table's mean column, digit for
// digit; replaced only when the run ends well, and refused before it when it cannot fit.
TEST_F(GatingProgram, WritesEveryCellsCountsAsNpy) {
  const fs::path cells = results_ / "cells.npy";
  ASSERT_EQ(run({"--grid", "3x4x5", "--cells-output", cells.string(), "--start", "steady"}, false)
                .exit_status,
            0);
  const Table course = table();
  const NpyCounts npy = read_npy(cells);
  const std::string dictionary = "{'descr': '<i4', 'fortran_order': False, 'shape': (41, 60, 5), }";
  EXPECT_EQ(npy.dictionary.substr(0, dictionary.size()), dictionary);
  EXPECT_EQ(npy.dictionary.find_first_not_of(' ', dictionary.size()), npy.dictionary.size() - 1);
  EXPECT_EQ(npy.dictionary.back(), '\n');
  EXPECT_EQ(npy.data_offset % 64, 0u);
  ASSERT_EQ(npy.counts.size(), 41u * 60 * 5);
  for (std::size_t r = 0; r < 41; ++r)
    for (std::size_t s = 0; s < 5; ++s) {
      std::int64_t sum = 0;
      for (std::size_t c = 0; c < 60; ++c) sum += npy.counts[(r * 60 + c) * 5 + s];
      char mean[32];
      std::snprintf(mean, sizeof mean, "%.10g", static_cast<double>(sum) / 60.0);
      EXPECT_EQ(std::stod(mean), course.records[r][1 + 3 * s]) << "record " << r << " state " << s;
    }
  for (std::size_t c = 0; c < 60; ++c) {
    std::int64_t channels = 0;
    for (std::size_t s = 0; s < 5; ++s) channels += npy.counts[c * 5 + s];
    EXPECT_EQ(channels, 10);
  }
  EXPECT_EQ(names_in(results_),
            (std::vector<std::string>{"cells.npy", "course.txt", "log_file.txt"}));

  // Refused, before the run or during it: the file already there is kept, nothing beside it.
  const std::string kept = "counts the user already has\n";
  const std::vector<std::string> refusals[] = {
      {"--grid", "1000x1000x1000", "--duration", "2000", "--record-every", "0.1"},
      {"--grid", "1000x1000x1000", "--duration", "200", "--record-every", "0.1"},
      {"--scheme", "two-state", "--channels", "2000000", "--grid", "1x1x1", "--duration", "2000",
       "--record-every", "2000", "--drawing", "through-array"},
      {"--output", cells.string()}};
  const std::string messages[] = {"address space", "free on its file system", "draws per cell",
                                  "same file"};
  for (std::size_t k = 0; k < std::size(refusals); ++k) {
    SCOPED_TRACE(testing::PrintToString(refusals[k]));
    test_support::write_file(cells, kept);
    std::vector<std::string> args = refusals[k];
    args.insert(args.end(), {"--cells-output", cells.string()});
    const auto result = run(args, false);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(messages[k]), std::string::npos) << result.err;
    EXPECT_EQ(read_file(cells), kept);
    for (const std::string& name : names_in(results_))
      EXPECT_EQ(name.find("partial"), std::string::npos) << name;
  }
}

// A rates file with a fault in an expression: status 2, a message naming the line (and the
// column or the voltage), and the output left as it was.
TEST_F(GatingProgram, RefusesRatesThatCannotBeUsed) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"states 2\n1 2 exp(V / 10) +* 2\n", {}, "line 2, column 18: Unexpected operator \"*\""},
      {"states 2\n1 2 0.5\n2 1 phi * V\n", {}, "line 3, column 5: Unexpected token \"phi\""},
      {"states 2\nconstant phi 3^(\n1 2 phi\n", {}, "line 2"},
      {"states 2\nconstant V 3\n", {}, "line 2"},
      {"states 2\nconstant q 1\nconstant q 2\n", {}, "line 3"},
      {"states 2\n1 2 V - 5\n", {"--clamp", "10", "--protocol", "1:2"}, "(line 2) is -3 at 2 mV"},
      {"states 2\n\n1 2 ln(V)\n", {"--clamp", "-3"}, "(line 3) is NaN at -3 mV"},
      {"states 2\n1 2 1 / V\n", {"--clamp", "0"}, "(line 2) is inf at 0 mV"},
  };
  const std::string kept = "a table the user already has\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test_support::write_file(results_ / "rates.txt", c.file);
    test_support::write_file(out_, kept);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--scheme", (results_ / "rates.txt").string()});
    const auto result = run(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(read_file(out_), kept);
  }
}

}  // namespace
