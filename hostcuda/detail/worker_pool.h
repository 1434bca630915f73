// A pool of worker threads that runs the numbered tasks of a job; the stand-in's launches use
// it to spread the blocks of a grid over the host's cores. The process's pool lives as long
// as the process: it is never destroyed, so that a launch from a static destructor or an exit
// handler still finds it, and a forked child, in which its workers do not run, starts a pool
// of its own at its first launch.
#pragma once

#include "hostcuda/detail/helper_tuning.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace hostcuda {

class WorkerPool {
 public:
  using Task = void (*)(const void* context, std::uint64_t index);

  // A pool in which `threads` threads run tasks: `threads` - 1 workers, started here, and the
  // thread that submits a job. When the system refuses to start a thread, the pool keeps the
  // workers it has, down to none, and says so on standard error if HOSTCUDA_VERBOSE is set.
  // `forgotten` is the pool of the parent process, when a forked child makes this one: it is
  // kept only so that it stays reachable, and a leak checker does not report it.
  WorkerPool(unsigned int threads, const WorkerPool* forgotten);
  // A pool is never destroyed: its workers run until the process ends.
  ~WorkerPool() = delete;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(context, i) for every i below `task_count`, each once, and returns when all
  // have run. The calling thread runs the tasks in order until the time they take shows that
  // helpers would finish the rest sooner; it then splits the rest between itself and as many
  // workers as that time can use, within what the pool has learnt about jobs of the same
  // `kind` (jobs that do the same work on the same number of tasks). Several threads may run
  // jobs at once: one job at a time is shared, the others run on their own threads meanwhile.
  void run(std::uint64_t task_count, Task task, const void* context, std::uint64_t kind);

 private:
  using Seconds = HelperTuning::Seconds;
  struct Job {
    Task task;
    const void* context;
    std::uint64_t grain;  // the tasks of one claim
  };
  struct Share;
  struct Worker;

  // The tasks of one claim, for tasks of `per_task` each.
  static std::uint64_t grain_of(Seconds per_task);
  int helpers_worth_having(Seconds rest) const;
  int awake_workers_in_a_row() const;
  // Makes tasks first .. last - 1 the shared job, split among this thread and workers
  // 0 .. helpers - 1, unless another job is shared already.
  bool share(Job job, std::uint64_t first, std::uint64_t last, int helpers);
  void split(std::uint64_t first, std::uint64_t last);
  void run_shares(int own_share);
  bool run_chunk_of(Share& share);
  void end_sharing();
  void wait_for_helpers(std::uint32_t helpers);

  void work(int index);
  std::uint64_t wait_for_offer(Worker& worker);
  void wake_if_sleeping(Worker& worker);
  void wake_helpers_of(int index);
  void give_back();

  int start_workers(int wanted);
  void wait_until_workers_run(int started);

  [[maybe_unused]] const WorkerPool* const forgotten_;
  std::unique_ptr<Worker[]> workers_;
  int worker_count_ = 0;  // the workers started
  std::atomic<int> workers_running_{0};  // the workers that have entered their loop
  std::optional<HelperTuning> tuning_;

  // The shared job: written by its submitter while it holds sharing_ and before it makes the
  // offers, read by the workers that take one.
  std::atomic<bool> sharing_{false};
  std::uint64_t generation_ = 0;
  Job job_{};
  int participants_ = 0;
  std::unique_ptr<Share[]> shares_;

  alignas(64) std::atomic<std::uint32_t> returned_{0};  // offers taken and given back
  std::atomic<bool> submitter_sleeping_{false};
};

// Runs a job (as WorkerPool::run) on the process's pool, which its first call starts with
// launch_thread_count() threads; on this thread alone when not even that pool can be made.
void run_on_shared_pool(std::uint64_t task_count, WorkerPool::Task task, const void* context,
                        std::uint64_t kind);

}  // namespace hostcuda
