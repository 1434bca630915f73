// HOSTCUDA_THREADS, the affinity mask and the start of the worker pool. Each case runs in a
// child process of its own with the settings that the case names; this process never
// launches. The program links libgpurng as well, as a program that uses the libraries
// without launching (occgen) does.
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"
#include "tests/hostcuda/child.h"
#include "tests/hostcuda/draws.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace hostcuda;
using hostcuda_test::ChildResult;
using hostcuda_test::draws_come_right;

// Runs `body` in a child with HOSTCUDA_THREADS set to `threads` (unset when there is none).
ChildResult run_with_threads(std::optional<std::string> threads, const std::function<int()>& body) {
  return hostcuda_test::run_in_child([&] {
    if (threads) {
      setenv("HOSTCUDA_THREADS", threads->c_str(), 1);
    } else {
      unsetenv("HOSTCUDA_THREADS");
    }
    return body();
  });
}

// The threads of this process, and those of them that are the pool's workers.
struct Threads {
  int all = 0;
  int workers = 0;
};

Threads threads_of_this_process() {
  Threads threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    ++threads.all;
    if (name == "hostcuda-worker") ++threads.workers;
  }
  return threads;
}

unsigned int processors_of_the_affinity_mask() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  return static_cast<unsigned int>(CPU_COUNT(&mask));
}

// Exit statuses of the children: 0 when all is as expected, else which check failed.
constexpr int threads_before_launch = 10;
constexpr int launch_failed = 11;
constexpr int threads_after_launch = 12;
constexpr int wrong_draws = 13;
constexpr int setup_failed = 14;

// ThreadSanitizer's runtime keeps a thread of its own beside the program's.
#if defined(__SANITIZE_THREAD__)
constexpr bool only_the_programs_threads = false;
#else
constexpr bool only_the_programs_threads = true;
#endif

// The process has one thread and no worker until the first launch, which starts
// `expected_workers` beside the launching thread.
int check_pool_start(int expected_workers) {
  const Threads idle = threads_of_this_process();
  if (idle.workers != 0 || (only_the_programs_threads && idle.all != 1))
    return threads_before_launch;
  if (launch_blocks(dim3(64), dim3(32), [] {}) != cudaSuccess) return launch_failed;
  if (threads_of_this_process().workers != expected_workers) return threads_after_launch;
  return draws_come_right() ? 0 : wrong_draws;
}

TEST(HostcudaThreads, ThePoolStartsAtTheFirstLaunch) {
  // The library is linked (its address is taken) but never called.
  ASSERT_NE(reinterpret_cast<void*>(&init_saru), nullptr);
  for (const char* threads : {"3", "1"}) {
    const ChildResult result =
        run_with_threads(threads, [] { return check_pool_start(int(launch_thread_count()) - 1); });
    EXPECT_EQ(result.exit_status, 0) << "HOSTCUDA_THREADS=" << threads;
    EXPECT_EQ(result.error_output, "");
  }
}

TEST(HostcudaThreads, TheSettingGivesTheLaunchThreads) {
  struct Case {
    std::optional<std::string> value;
    unsigned int expected;
  };
  const Case cases[] = {
      {std::nullopt, processors_of_the_affinity_mask()}, {"1", 1}, {"5", 5}, {"4096", 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const ChildResult result =
        run_with_threads(c.value, [&c] { return launch_thread_count() == c.expected ? 0 : 1; });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
  }
}

TEST(HostcudaThreads, AMalformedSettingIsReportedOnceAndTheAffinityMaskUsed) {
  const unsigned int processors = processors_of_the_affinity_mask();
  for (const char* value : {"", "0", "4097", "-2", "abc", "3x", " 3", "99999999999"}) {
    SCOPED_TRACE(testing::Message() << "HOSTCUDA_THREADS=\"" << value << '"');
    const ChildResult result = run_with_threads(value, [processors] {
      const bool first = launch_thread_count() == processors;
      const bool second = launch_thread_count() == processors;
      return first && second ? 0 : 1;
    });
    EXPECT_EQ(result.exit_status, 0);
    const std::string report = "hostcuda: HOSTCUDA_THREADS=\"" + std::string(value) +
                               "\" is not a whole number from 1 to 4096; using the " +
                               std::to_string(processors) + " processors of the affinity mask\n";
    EXPECT_EQ(result.error_output, report);
  }
}

// A process bound to some of the host's processors (an MPI rank, taskset) runs its launches
// on as many threads as it has processors, here one: the launching thread and no worker.
TEST(HostcudaThreads, AOneProcessorMaskStartsNoWorker) {
  const ChildResult result = run_with_threads(std::nullopt, [] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return setup_failed;
    int first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    CPU_ZERO(&mask);
    CPU_SET(first, &mask);
    if (sched_setaffinity(0, sizeof mask, &mask) != 0) return setup_failed;
    if (launch_thread_count() != 1) return threads_after_launch;
    return check_pool_start(0);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
}

// In the child: no new thread or process may start for this user, who is `nobody` when the
// test runs as root (whose own limit does not bite), until allow_new_threads().
bool forbid_new_threads() {
  if (geteuid() == 0) {
    const passwd* const nobody = getpwnam("nobody");
    if (nobody == nullptr) return false;
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
      return false;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  limit.rlim_cur = 1;
  return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// Lifts the limit again, so that the leak checker of a sanitizer can start its thread at exit.
bool allow_new_threads() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// Where the system refuses every worker, the launches run on the launching thread alone, give
// what they give on many, and say so once on standard error if the user asked to hear it.
TEST(HostcudaThreads, RefusedWorkersLeaveTheLaunchesToTheLaunchingThread) {
  struct Case {
    const char* verbose;
    const char* report;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"1",
       "hostcuda: started 0 of 3 worker threads (Resource temporarily unavailable); launches "
       "run on the launching thread and the workers started\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbose ? "HOSTCUDA_VERBOSE set" : "HOSTCUDA_VERBOSE unset");
    const ChildResult result = run_with_threads("4", [&c] {
      if (c.verbose) {
        setenv("HOSTCUDA_VERBOSE", c.verbose, 1);
      } else {
        unsetenv("HOSTCUDA_VERBOSE");
      }
      if (!forbid_new_threads()) return setup_failed;
      const int started = check_pool_start(0);
      if (started != 0) return started;
      if (!draws_come_right()) return wrong_draws;
      return allow_new_threads() ? 0 : setup_failed;
    });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.error_output, c.report);
  }
}

}  // namespace
