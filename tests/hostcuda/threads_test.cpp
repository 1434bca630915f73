// HOSTCUDA_THREADS and the start of the worker pool. Both are settled once per process, so
// each case runs in a child process of its own with the variable set as the case says; this
// process never launches. The program links libgpurng as well, as a program that uses the
// libraries without launching (occgen) does.
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace hostcuda;

struct ChildResult {
  int exit_status;
  std::string error_output;
};

// Runs `body` in a child process with HOSTCUDA_THREADS set to `threads` (unset when there is
// none); the child's exit status is what `body` returns.
ChildResult run_in_child(std::optional<std::string> threads, const std::function<int()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, "pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    if (threads) {
      setenv("HOSTCUDA_THREADS", threads->c_str(), 1);
    } else {
      unsetenv("HOSTCUDA_THREADS");
    }
    const int status = body();
    std::fflush(stderr);
    _exit(status);
  }
  close(pipe_ends[1]);
  std::string error_output;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    error_output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, error_output};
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

unsigned int hardware_threads() {
  const unsigned int threads = std::thread::hardware_concurrency();
  return threads == 0 ? 1 : threads;
}

// Exit statuses of the children: 0 when all is as expected, else which check failed.
constexpr int threads_before_launch = 10;
constexpr int launch_failed = 11;
constexpr int threads_after_launch = 12;

// ThreadSanitizer's runtime keeps a thread of its own beside the program's.
#if defined(__SANITIZE_THREAD__)
constexpr bool only_the_programs_threads = false;
#else
constexpr bool only_the_programs_threads = true;
#endif

// The process has one thread and no worker until the first launch, which starts
// launch_thread_count() - 1 workers beside the launching thread.
int check_pool_start() {
  const Threads idle = threads_of_this_process();
  if (idle.workers != 0 || (only_the_programs_threads && idle.all != 1))
    return threads_before_launch;
  if (launch_blocks(dim3(64), dim3(32), [] {}) != cudaSuccess) return launch_failed;
  const int expected_workers = static_cast<int>(launch_thread_count()) - 1;
  return threads_of_this_process().workers == expected_workers ? 0 : threads_after_launch;
}

TEST(HostcudaThreads, ThePoolStartsAtTheFirstLaunch) {
  // The library is linked (its address is taken) but never called.
  ASSERT_NE(reinterpret_cast<void*>(&init_saru), nullptr);
  for (const char* threads : {"3", "1"}) {
    const ChildResult result = run_in_child(threads, check_pool_start);
    EXPECT_EQ(result.exit_status, 0) << "HOSTCUDA_THREADS=" << threads;
    EXPECT_EQ(result.error_output, "");
  }
}

TEST(HostcudaThreads, TheSettingGivesTheLaunchThreads) {
  struct Case {
    std::optional<std::string> value;
    unsigned int expected;
  };
  const Case cases[] = {{std::nullopt, hardware_threads()}, {"1", 1}, {"5", 5}, {"4096", 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const ChildResult result =
        run_in_child(c.value, [&c] { return launch_thread_count() == c.expected ? 0 : 1; });
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.error_output, "");
  }
}

TEST(HostcudaThreads, AMalformedSettingIsReportedOnceAndTheHardwareCountUsed) {
  for (const char* value : {"", "0", "4097", "-2", "abc", "3x", " 3", "99999999999"}) {
    SCOPED_TRACE(testing::Message() << "HOSTCUDA_THREADS=\"" << value << '"');
    const ChildResult result = run_in_child(value, [] {
      const bool first = launch_thread_count() == hardware_threads();
      const bool second = launch_thread_count() == hardware_threads();
      return first && second ? 0 : 1;
    });
    EXPECT_EQ(result.exit_status, 0);
    const std::string report = "hostcuda: HOSTCUDA_THREADS=\"" + std::string(value) +
                               "\" is not a whole number from 1 to 4096; using the " +
                               std::to_string(hardware_threads()) + " hardware threads\n";
    EXPECT_EQ(result.error_output, report);
  }
}

}  // namespace
