// The worker pool across the life of a process: a child forked after launches, or while
// another thread launches, launches on its own and ends through exit(); a launch from a static
// destructor, after the exit handlers have begun, still runs. Each case runs in a child
// process of its own, which itself forks where the case says; this process never launches.
#include "hostcuda/hostcuda.h"
#include "tests/hostcuda/child.h"
#include "tests/hostcuda/draws.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// A child forked from a process with workers starts workers of its own, which ThreadSanitizer
// refuses unless told otherwise.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

using namespace hostcuda;
using hostcuda_test::ChildResult;
using hostcuda_test::draws_come_right;
using hostcuda_test::run_in_child;

// Exit statuses of the children: 0 when all is as expected, else which check failed.
constexpr int wrong_draws_before_fork = 10;
constexpr int wrong_draws_in_child = 11;
constexpr int child_failed = 12;

// In a child: forks a grandchild that draws and ends through exit(); 0 when it did so.
int fork_and_draw_in_grandchild() {
  const ChildResult grandchild = run_in_child([] { return draws_come_right() ? 0 : 1; }, 30);
  if (grandchild.signal != 0 || grandchild.exit_status != 0) return child_failed;
  return 0;
}

TEST(HostcudaProcess, AChildForkedAfterLaunchesLaunchesAndExits) {
  const ChildResult result = run_in_child([] {
    if (!draws_come_right()) return wrong_draws_before_fork;
    if (const int status = fork_and_draw_in_grandchild(); status != 0) return status;
    return draws_come_right() ? 0 : wrong_draws_in_child;
  });
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
}

// The fork comes while another thread's launch holds the device's stream and the pool's
// workers: the child finds both free.
TEST(HostcudaProcess, AChildForkedDuringAnotherThreadsLaunchLaunchesAndExits) {
#if defined(__SANITIZE_ADDRESS__)
  // This AddressSanitizer's allocator takes no lock across fork: a worker of the parent that
  // frees memory at the fork leaves the allocator locked in the child, which then hangs in its
  // first allocation whatever the stand-in does.
  GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe while other threads allocate";
#endif
  const ChildResult result = run_in_child([] {
    std::atomic<bool> launch_running{false};
    std::atomic<bool> forked{false};
    std::thread launcher([&] {
      launch_blocks(dim3(64), dim3(1), [&] {
        launch_running.store(true);
        while (!forked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    });
    while (!launch_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int status = fork_and_draw_in_grandchild();
    forked.store(true);
    launcher.join();
    return status;
  });
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
}

// Made before the first launch, so destroyed after whatever the first launch made.
struct DrawsWhenDestroyed {
  ~DrawsWhenDestroyed() {
    if (!draws_come_right()) _exit(wrong_draws_in_child);
  }
};

TEST(HostcudaProcess, ALaunchFromAStaticDestructorRuns) {
  const ChildResult result = run_in_child([] {
    static DrawsWhenDestroyed late;
    return draws_come_right() ? 0 : wrong_draws_before_fork;
  });
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error_output, "");
}

}  // namespace
