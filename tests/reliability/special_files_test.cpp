// occgen writing to files that are not regular files: standard output or standard error named
// as the file (written through that stream, in order), a pipe whose reader has gone, and
// FIFOs without a reader, with one that quits and with one that reads everything. None of
// them may hang the run, and the exit status says whether the table arrived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/occgen_run.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test_support::ChildResult;
using test_support::OccgenRun;

// The three records that occgen writes for 2 channels in 3 states, and the file it writes.
const std::string two_in_three_records = test_support::num_args_record(3) +
                                         " balls, bins:             2            3\n"
                                         " irows, icols:             6            3\n";
const std::string two_in_three_table =
    "    2    0    0 \n    1    1    0 \n    1    0    1 \n"
    "    0    2    0 \n    0    1    1 \n    0    0    2 \n\n";

const std::vector<std::string> two_in_three_args{"2", "3"};

// 12 channels in 10 states: a table of 15 MB, far more than a pipe and standard output's
// buffer hold, so a run that cannot write it would wait for ever.
const std::vector<std::string> large_table_args{"12", "10"};

// Every run here ends well within this; a run still going after it has hung.
constexpr seconds time_bound{30};

OccgenRun::Options bounded(OccgenRun::Options options = test_support::without_stop_report()) {
  options.time_limit = time_bound;
  return options;
}

void expect_ended_in_time(const ChildResult& result) {
  EXPECT_FALSE(result.timed_out) << "the run was still going after " << time_bound.count() << " s";
}

struct StandardStreamCase {
  std::string what, name;
  bool appends;     // standard output appends to a file that holds "prior\n"
  std::string out;  // standard output's file afterwards
  std::string err;  // standard error
};

// The file of standard output or standard error named as the table's file: the table goes
// through that stream after the records written before it; nothing of the file is cut.
TEST(StandardStreamAsTheFile, TheTableFollowsTheRecordsInTheSameStream) {
  const std::string records_then_table = two_in_three_records + two_in_three_table;
  const StandardStreamCase cases[] = {
      {"/dev/stdout into a new file", "/dev/stdout", false, records_then_table, ""},
      {"/dev/stdout appended to a file", "/dev/stdout", true, "prior\n" + records_then_table, ""},
      {"/proc/self/fd/1 into a new file", "/proc/self/fd/1", false, records_then_table, ""},
      {"the very file standard output goes to", "out.txt", false, records_then_table, ""},
      {"/dev/stderr", "/dev/stderr", false, two_in_three_records, two_in_three_table},
  };
  for (const StandardStreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    const OccgenRun occgen;
    occgen.write("out.txt", "prior\n");
    OccgenRun::Options options = bounded();
    options.standard_output_file = occgen.path("out.txt");
    options.standard_output_appends = c.appends;
    const ChildResult result = occgen.run({"2", "3", c.name}, options);
    expect_ended_in_time(result);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(occgen.file("out.txt"), c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(occgen.names(), std::vector<std::string>{"out.txt"});
  }
}

// A pipe for standard output whose reader is gone before the run starts, or goes after the
// first line: the run ends with the platform's report instead of waiting for a reader.
TEST(PipeWithoutReader, EndsTheRunWithBrokenPipe) {
  for (const bool reads_first_line : {false, true}) {
    SCOPED_TRACE(reads_first_line ? "the reader quits after the first line"
                                  : "the reader is gone from the start");
    // Neither end may stay open in the child beyond its standard output: a read end there
    // would be a reader that never goes.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const OccgenRun occgen;
    OccgenRun::Options options = bounded();
    options.standard_output_descriptor = ends[1];
    std::vector<std::string> args = large_table_args;
    args.push_back("/dev/stdout");
    if (!reads_first_line) close(ends[0]);
    test_support::StartedProgram run = occgen.start(args, options);
    close(ends[1]);
    if (reads_first_line) {
      char first;
      while (read(ends[0], &first, 1) == 1 && first != '\n') {
      }
      close(ends[0]);
    }
    const ChildResult result = run.wait();
    expect_ended_in_time(result);
    EXPECT_EQ(result.exit_status, 127);
    EXPECT_TRUE(result.err.starts_with("TEXTIO/stdio: Broken pipe\n")) << result.err;
    EXPECT_EQ(occgen.names(), std::vector<std::string>{});
  }
}

// Standard input of the runs started while the object lives: `descriptor`, which it takes
// over, in place of this process's own.
class StandardInput {
 public:
  explicit StandardInput(int descriptor) : saved_(dup(STDIN_FILENO)) {
    EXPECT_GE(dup2(descriptor, STDIN_FILENO), 0);
    close(descriptor);
  }
  ~StandardInput() {
    if (saved_ < 0) {
      close(STDIN_FILENO);
      return;
    }
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  int saved_;
};

// The read end of a pipe that holds "x\n" and has no writer left.
int pipe_holding_a_line() {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  EXPECT_EQ(write(ends[1], "x\n", 2), 2);
  close(ends[1]);
  return ends[0];
}

// The table's file named as a pipe or FIFO that occgen itself reads, as its standard input:
// the table would fill it and the run wait forever (beyond the pipe's 64 KiB), or vanish into
// it, so the open is refused. A regular file that standard input reads and writes is replaced
// as any other, and a device is written as any other.
TEST(OwnInputAsTheFile, APipeOrFifoThatTheRunReadsIsRefused) {
  struct Case {
    std::string what, name;
    std::function<int(const OccgenRun&)> standard_input;
    bool refused;
    std::optional<std::string> input_file;  // input.txt afterwards
  };
  const Case cases[] = {
      {"/dev/stdin on a pipe",
       "/dev/stdin",
       [](const OccgenRun&) { return pipe_holding_a_line(); },
       true,
       {}},
      {"/proc/self/fd/0 on a pipe",
       "/proc/self/fd/0",
       [](const OccgenRun&) { return pipe_holding_a_line(); },
       true,
       {}},
      {"a FIFO that standard input reads",
       "fifo",
       [](const OccgenRun& occgen) {
         EXPECT_EQ(mkfifo(occgen.path("fifo").c_str(), 0600), 0);
         return open(occgen.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       true,
       {}},
      {"a regular file that standard input reads and writes", "/dev/stdin",
       [](const OccgenRun& occgen) {
         occgen.write("input.txt", "former\n");
         return open(occgen.path("input.txt").c_str(), O_RDWR | O_CLOEXEC);
       },
       false, two_in_three_table},
      {"/dev/null",
       "/dev/stdin",
       [](const OccgenRun&) { return open("/dev/null", O_RDWR); },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OccgenRun occgen;
    // A table larger than a pipe holds when refused, so that a run that writes it hangs.
    std::vector<std::string> args = c.refused ? large_table_args : two_in_three_args;
    args.push_back(c.name);
    ChildResult result;
    {
      const StandardInput input(c.standard_input(occgen));
      result = occgen.run(args, bounded());
    }
    expect_ended_in_time(result);
    if (c.refused) {
      EXPECT_EQ(result.exit_status, 127);
      EXPECT_TRUE(result.err.starts_with(
          "TEXTIO-F-243/OPEN/unit=20/pipe or FIFO is open for reading in this process.\n"
          " File name = " +
          c.name + "\n"))
          << result.err;
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.err;
    }
    EXPECT_EQ(occgen.file("input.txt"), c.input_file);
  }
}

// Reads a FIFO from its own thread: opened at once without waiting for a writer (and closed
// on exec, so that the run does not hold it open as a reader of its own), then read
// until `wanted` bytes have come (all of them when negative) or the writer closes it, each
// wait for data bounded. Returns what was read.
std::future<std::string> read_fifo(const std::filesystem::path& fifo, std::ptrdiff_t wanted) {
  const int descriptor = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(descriptor, 0);
  return std::async(std::launch::async, [descriptor, wanted] {
    std::string content;
    char block[65536];
    bool writer_seen = false;
    pollfd readable{descriptor, POLLIN, 0};
    while ((wanted < 0 || content.size() < static_cast<std::size_t>(wanted)) &&
           poll(&readable, 1, static_cast<int>(milliseconds(time_bound).count())) > 0) {
      const ssize_t got = read(descriptor, block, sizeof block);
      if (got > 0) {
        writer_seen = true;
        content.append(block, static_cast<std::size_t>(got));
      } else if (got == 0 && writer_seen) {
        break;  // the writer has closed the FIFO
      }
    }
    close(descriptor);
    return content;
  });
}

class Fifo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mkfifo(occgen_.path("fifo").c_str(), 0600), 0); }

  ChildResult run(const std::vector<std::string>& counts) const {
    std::vector<std::string> args = counts;
    args.push_back("fifo");
    return occgen_.run(args, bounded());
  }

  OccgenRun occgen_;
};

// No process opens the FIFO for reading: the open gives up after its wait, with the layer's
// report, and the table goes nowhere.
TEST_F(Fifo, WithoutReaderTheOpenGivesUpAfterItsWait) {
  const auto start = std::chrono::steady_clock::now();
  const ChildResult result = run({"2", "3"});
  const auto waited = std::chrono::steady_clock::now() - start;
  expect_ended_in_time(result);
  EXPECT_GE(waited, seconds(5));
  EXPECT_EQ(result.out, two_in_three_records);
  EXPECT_EQ(result.exit_status, 127);
  EXPECT_TRUE(result.err.starts_with(
      "TEXTIO-F-242/OPEN/unit=20/no process has opened the FIFO for reading.\n"
      " File name = fifo\n"))
      << result.err;
}

TEST_F(Fifo, AReaderThatQuitsEndsTheRunWithBrokenPipe) {
  std::future<std::string> reader = read_fifo(occgen_.path("fifo"), 100000);
  const ChildResult result = run(large_table_args);
  expect_ended_in_time(result);
  EXPECT_GE(reader.get().size(), 100000u);
  EXPECT_EQ(result.exit_status, 127);
  EXPECT_TRUE(result.err.starts_with("TEXTIO/stdio: Broken pipe\n")) << result.err;
}

TEST_F(Fifo, AReaderThatStaysGetsTheWholeTable) {
  std::future<std::string> reader = read_fifo(occgen_.path("fifo"), -1);
  const ChildResult result = run({"2", "3"});
  expect_ended_in_time(result);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(reader.get(), two_in_three_table);
  EXPECT_EQ(occgen_.names(), std::vector<std::string>{"fifo"});
}

}  // namespace
