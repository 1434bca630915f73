// Launches on a shared machine: the draw kernel (gen_rand_saru_c2050, one draw per generator)
// timed while another process keeps some of the cores busy, against the lesser of its time on
// one thread and its time on the idle cores alone (as many threads as those cores, bound to
// them, nothing else of this benchmark running). A launch should take at most 1.25 times
// that; the closing lines print the ratios, from the median launch and from the mean one (the
// mean holds the launches that waited for a descheduled worker).
//
// Each measurement runs in a child process of its own, which starts its own worker pool with
// the thread count and affinity that it needs; this process never launches. The load is a
// child that spins on its threads until it is ended, or for at most a minute.
//
// The host's other work moves every figure, so each is the median of 5 rounds, and each round
// runs the three measurements one after another.
//
// Usage: hostcuda_shared_machine_bench [busy cores (default 2)] [launches per round (default
// 1000)]
#include "gpurng/gpurng.h"
#include "hostcuda/hostcuda.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int warm_up_launches = 200;  // past the helper tuning's trials
constexpr auto longest_load = std::chrono::seconds(60);
constexpr int rounds = 5;

struct Times {
  double median_us = 0;
  double mean_us = 0;
};

// The processors of this process's affinity mask.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_getaffinity");
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

void bind_to(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// In a child: `launches` timed launches of the draw kernel over `generators` generators.
Times time_draws(std::int32_t generators, int launches) {
  Saru* states = init_saru(generators, 20261221);
  double* out = nullptr;
  hostcuda::cudaMalloc(&out, std::size_t(generators) * sizeof(double));
  for (int i = 0; i < warm_up_launches; ++i) gen_rand_saru_c2050(states, out, generators, 1);
  std::vector<double> us(static_cast<std::size_t>(launches));
  for (double& t : us) {
    const auto start = Clock::now();
    gen_rand_saru_c2050(states, out, generators, 1);
    t = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
  finalize_saru(states);
  hostcuda::cudaFree(out);
  Times times;
  times.mean_us = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
  std::nth_element(us.begin(), us.begin() + std::ptrdiff_t(us.size() / 2), us.end());
  times.median_us = us[us.size() / 2];
  return times;
}

// Runs time_draws in a child bound to `cpus` with HOSTCUDA_THREADS = `threads` (unset: the
// default, one per processor of the mask).
Times measure_in_child(const std::vector<int>& cpus, int threads, std::int32_t generators,
                       int launches) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    close(pipe_ends[0]);
    bind_to(cpus);
    if (threads > 0) {
      setenv("HOSTCUDA_THREADS", std::to_string(threads).c_str(), 1);
    } else {
      unsetenv("HOSTCUDA_THREADS");
    }
    const Times times = time_draws(generators, launches);
    const bool written = write(pipe_ends[1], &times, sizeof times) == ssize_t(sizeof times);
    _exit(written ? 0 : 1);
  }
  close(pipe_ends[1]);
  Times times;
  const bool read_whole = read(pipe_ends[0], &times, sizeof times) == ssize_t(sizeof times);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read_whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("a measuring child failed");
  return times;
}

// Another process that keeps `cores` processors busy, spinning on as many threads, unbound,
// until it is ended or for at most longest_load.
class Load {
 public:
  explicit Load(int cores) : pid_(fork()) {
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      const auto until = Clock::now() + longest_load;
      const auto spin = [until] {
        std::atomic<std::uint64_t> turns{0};
        while (Clock::now() < until) turns.fetch_add(1, std::memory_order_relaxed);
      };
      std::vector<std::thread> spinners;
      for (int i = 1; i < cores; ++i) spinners.emplace_back(spin);
      spin();
      for (std::thread& spinner : spinners) spinner.join();
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its threads are running
  }
  ~Load() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  pid_t pid_;
};

void print(const char* what, const Times& t) {
  std::printf("  %-58s median %8.1f us   mean %8.1f us\n", what, t.median_us, t.mean_us);
}

// The median of each figure over the rounds.
Times median_of(std::vector<Times> rounds) {
  const auto middle = [&rounds](double Times::*figure) {
    std::vector<double> values;
    for (const Times& t : rounds) values.push_back(t.*figure);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
  };
  return {middle(&Times::median_us), middle(&Times::mean_us)};
}

void compare(std::int32_t generators, int busy, int launches) {
  const std::vector<int> all = allowed_cpus();
  const int idle = int(all.size()) - busy;
  if (idle < 1) throw std::runtime_error("the busy cores must leave one idle");
  const std::vector<int> idle_cpus(all.begin(), all.begin() + idle);
  std::printf("gen_rand_saru_c2050, %d generators x 1 draw, %zu processors, %d kept busy "
              "(medians of %d rounds of %d launches):\n",
              generators, all.size(), busy, rounds, launches);
  // The three runs of each round follow one another closely, so that the other work of the
  // host weighs on them alike.
  std::vector<Times> one, ideal, loaded;
  for (int round = 0; round < rounds; ++round) {
    one.push_back(measure_in_child(all, 1, generators, launches));
    ideal.push_back(measure_in_child(idle_cpus, idle, generators, launches));
    const Load load(busy);
    loaded.push_back(measure_in_child(all, 0, generators, launches));
  }
  const Times one_thread = median_of(one);
  const Times idle_cores = median_of(ideal);
  const Times under_load = median_of(loaded);
  print("one thread, no load", one_thread);
  print(("the " + std::to_string(idle) + " idle cores alone, no load").c_str(), idle_cores);
  print(("every processor, " + std::to_string(busy) + " kept busy by another process").c_str(),
        under_load);
  const double median_bound = std::min(one_thread.median_us, idle_cores.median_us);
  const double mean_bound = std::min(one_thread.mean_us, idle_cores.mean_us);
  std::printf("  loaded / min(one thread, idle cores): median %.2f, mean %.2f (at most 1.25)\n\n",
              under_load.median_us / median_bound, under_load.mean_us / mean_bound);
}

}  // namespace

int main(int argc, char** argv) {
  const int busy = argc > 1 ? std::atoi(argv[1]) : 2;
  const int launches = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (busy < 0 || launches < 1) {
    std::fprintf(stderr, "usage: %s [busy cores] [launches]\n", argv[0]);
    return 2;
  }
  try {
    for (const std::int32_t generators : {1 << 16, 1 << 20}) compare(generators, busy, launches);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hostcuda_shared_machine_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
