// occgen's table file when the run ends, or meets another run, in the middle of writing it: a
// full file system, a signal, the file-size limit, a run of many states under that limit, and
// two runs writing one name at once. Each time the name holds either its former content or
// the whole new table, the exit status says which, and no temporary file is left behind
// (except after SIGKILL, which no program can catch).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/occgen_run.h"

namespace {

using test_support::ChildResult;
using test_support::OccgenRun;

constexpr long kib = 1024;
constexpr long mib = 1024 * kib;

const std::string former_content = "former content\n";
const std::vector<std::string> only_the_table{"table.txt"};

// The complete tables, as occgen writes them with nothing in the way.
std::string complete_table(const std::string& channels, const std::string& states) {
  const OccgenRun occgen;
  const ChildResult result =
      occgen.run({channels, states, "table.txt"}, test_support::without_stop_report());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return occgen.file("table.txt").value_or("");
}

// The temporary files beside `name` in the directory: hidden, named after it.
std::vector<std::string> temporary_files(const std::filesystem::path& directory,
                                         const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : test_support::names_in(directory))
    if (entry.starts_with("." + name + ".")) found.push_back(entry);
  return found;
}

// Waits until a temporary file beside `name` holds at least `bytes`: the run is then in the
// middle of writing its table.
bool wait_for_temporary_of(const std::filesystem::path& directory, const std::string& name,
                           std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& temporary : temporary_files(directory, name)) {
      std::error_code ignored;
      if (std::filesystem::file_size(directory / temporary, ignored) >= bytes) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A small tmpfs of this process's own: the test process moves to a mount namespace of its
// own (the occgen runs it starts share it), so the mount disappears with the process however
// the test ends. Needs the privilege to mount and a single-threaded process.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& where, long bytes) : where_(where) {
    std::filesystem::create_directory(where_);
    const std::string options = "size=" + std::to_string(bytes);
    if (unshare(CLONE_NEWNS) != 0) {
      refusal_ = "unshare: " + std::string(std::strerror(errno));
      return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("occ_tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      refusal_ = "mount: " + std::string(std::strerror(errno));
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string refusal_;
};

// The file system fills while the temporary file is written: with no room for the new table
// at all, and with room for it alone but not beside the former table, which stays until the
// new one is complete. A table that fits replaces the former one.
TEST(FullFileSystem, TheFormerFileStaysUnlessTheNewTableFits) {
  const OccgenRun occgen;
  const SmallFileSystem small(occgen.path("small"), 3 * mib);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs of our own here (" << small.refusal() << ")";
  // 12 channels in 8 states: a file of 2.1 MB.
  const std::string table_12_8 = complete_table("12", "8");
  const std::string table_2_3 = complete_table("2", "3");
  struct Case {
    std::string what, former, channels, states;
    bool fits;
  };
  const Case cases[] = {
      {"a small table replaces a small file", former_content, "2", "3", true},
      {"no room beside the former table", table_12_8, "12", "8", false},
      {"no room at all", std::string(1 * mib, 'x'), "16", "8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path directory = occgen.path("small");
    test_support::write_file(directory / "table.txt", c.former);
    const ChildResult result =
        occgen.run({c.channels, c.states, "small/table.txt"}, test_support::without_stop_report());
    const std::string content = test_support::file_content(directory / "table.txt");
    if (c.fits) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(content, table_2_3);
    } else {
      EXPECT_EQ(result.exit_status, 127);
      EXPECT_TRUE(result.err.starts_with("TEXTIO/stdio: No space left on device\n")) << result.err;
      EXPECT_EQ(content, c.former);
    }
    EXPECT_EQ(test_support::names_in(directory), only_the_table);
  }
}

// 13 channels in 12 states: a table of 2496144 lines and 150 MB. The signal comes once the
// first megabyte of it has reached the temporary file.
TEST(SignalDuringTheWrite, EndsTheRunAndLeavesTheFormerFile) {
  const OccgenRun occgen;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    occgen.write("table.txt", former_content);
    test_support::StartedProgram run =
        occgen.start({"13", "12", "table.txt"}, test_support::without_stop_report());
    ASSERT_TRUE(wait_for_temporary_of(occgen.path(""), "table.txt", 1 * mib));
    kill(run.pid(), signal_number);
    const ChildResult result = run.wait();
    EXPECT_EQ(result.signal, signal_number) << "status " << result.exit_status << result.err;
    EXPECT_EQ(occgen.file("table.txt"), former_content);
    const std::vector<std::string> left = temporary_files(occgen.path(""), "table.txt");
    // SIGKILL gives the program no chance to remove its temporary file.
    EXPECT_EQ(left.size(), signal_number == SIGKILL ? 1u : 0u);
    for (const std::string& temporary : left) occgen.remove(temporary);
  }
}

// Enough memory for a table of 2^31 - 1 elements (8 GiB) and the rest of the machine's work.
bool has_memory_for_the_widest_table() {
  struct sysinfo machine {};
  if (sysinfo(&machine) != 0) return false;
  const unsigned long long available =
      static_cast<unsigned long long>(machine.freeram + machine.bufferram) * machine.mem_unit;
  return available >= 12ull << 30;
}

// Under a file-size limit of 1 MiB a table that fits is written whole, and a larger one ends
// the run with the platform's report once the temporary file reaches the limit. Runs of many
// states go through the enumeration first, under a small stack: one channel in 8000 states,
// and no channel in 2^31 - 1 states (a table of one row, 8 GiB, only where the machine has
// the memory and no sanitizer multiplies it).
TEST(FileSizeLimit, StopsTheTableAtTheLimitAndLeavesTheFormerFile) {
  struct Case {
    std::string channels, states;
    std::optional<long> stack_limit;
    bool fits;
  };
  std::vector<Case> cases = {
      {"2", "3", {}, true},
      {"13", "12", {}, false},
      {"1", "8000", 256 * kib, false},
  };
  if (!test_support::address_space_is_the_sanitizers && has_memory_for_the_widest_table())
    cases.push_back({"0", "2147483647", 256 * kib, false});
  const OccgenRun occgen;
  const std::string table_2_3 = complete_table("2", "3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels + " channels in " + c.states + " states");
    occgen.write("table.txt", former_content);
    OccgenRun::Options options = test_support::without_stop_report();
    options.file_size_limit = 1 * mib;
    options.stack_limit = c.stack_limit;
    const ChildResult result = occgen.run({c.channels, c.states, "table.txt"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(result.out.find(" irows, icols: "), std::string::npos) << result.out;
    if (c.fits) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(occgen.file("table.txt"), table_2_3);
    } else {
      EXPECT_EQ(result.exit_status, 127);
      EXPECT_TRUE(result.err.starts_with("TEXTIO/stdio: File too large\n")) << result.err;
      EXPECT_EQ(occgen.file("table.txt"), former_content);
    }
    EXPECT_EQ(occgen.names(), only_the_table);
  }
}

// The environment that preloads the library which raises `signal_number` at occgen's first
// file removal. The address sanitizer's runtime then no longer comes first, which it accepts
// when told not to check.
test_support::Environment raising_at_first_removal(int signal_number) {
  test_support::Environment environment{{"LD_PRELOAD", SIGNAL_AT_UNLINK_LIBRARY},
                                        {"SIGNAL_AT_UNLINK", std::to_string(signal_number)}};
#if defined(__SANITIZE_ADDRESS__)
  const char* inherited = std::getenv("ASAN_OPTIONS");
  environment.push_back({"ASAN_OPTIONS", (inherited ? std::string(inherited) + ":" : "") +
                                             "verify_asan_link_order=0"});
#endif
  return environment;
}

// A run-end signal that arrives while the fatal end (here at the file-size limit) removes the
// temporary file, raised at the removal itself, which is then slow: once the removal is done
// the signal ends the run, as one at any other time would; the former file stays and no
// temporary file is left.
TEST(SignalDuringTheFatalEnd, EndsTheRunOnceTheTemporaryFileIsRemoved) {
  const OccgenRun occgen;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    occgen.write("table.txt", former_content);
    OccgenRun::Options options = test_support::without_stop_report();
    options.file_size_limit = 1 * mib;
    options.time_limit = std::chrono::seconds(30);
    for (auto& variable : raising_at_first_removal(signal_number))
      options.environment.push_back(variable);
    const ChildResult result = occgen.run({"13", "12", "table.txt"}, options);
    EXPECT_FALSE(result.timed_out) << "the run was still going after 30 s";
    EXPECT_EQ(result.signal, signal_number) << "status " << result.exit_status << result.err;
    EXPECT_TRUE(result.err.starts_with("TEXTIO/stdio: File too large\n")) << result.err;
    EXPECT_EQ(occgen.file("table.txt"), former_content);
    EXPECT_EQ(occgen.names(), only_the_table);
  }
}

// Two runs of different tables started together on one name, round after round: each run
// completes, and the name holds one of the two tables whole.
TEST(TwoRunsAtOnce, TheNameHoldsOneOfTheTwoTablesWhole) {
  const std::string first = complete_table("12", "9");
  const std::string second = complete_table("11", "10");
  const OccgenRun occgen;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::StartedProgram one =
        occgen.start({"12", "9", "table.txt"}, test_support::without_stop_report());
    test_support::StartedProgram other =
        occgen.start({"11", "10", "table.txt"}, test_support::without_stop_report());
    EXPECT_EQ(one.wait().exit_status, 0);
    EXPECT_EQ(other.wait().exit_status, 0);
    const std::string content = occgen.file("table.txt").value_or("");
    EXPECT_TRUE(content == first || content == second)
        << content.size() << " bytes, of neither table";
    EXPECT_EQ(occgen.names(), only_the_table);
  }
}

}  // namespace
