// A pool of worker threads that runs the numbered tasks of a job; the stand-in's launches use
// it to spread the blocks of a grid over the host's cores.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace hostcuda {

class WorkerPool {
 public:
  using Task = void (*)(const void* context, std::uint64_t index);

  // A pool in which `threads` threads run tasks: `threads` - 1 workers and the thread that
  // submits a job.
  explicit WorkerPool(unsigned int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs task(context, i) for every i below `task_count`, each once, on the workers and on
  // the calling thread, and returns when all have run. Several threads may run jobs at once.
  void run(std::uint64_t task_count, Task task, const void* context);

 private:
  struct Job;

  void work();
  static void run_claimed_tasks(Job& job);
  // Takes `job` off the list of jobs with tasks to claim, if it is still on it.
  void withdraw(const Job& job);

  std::mutex mutex_;
  std::condition_variable work_available_;
  std::condition_variable worker_detached_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The process's pool, started on first use with launch_thread_count() threads.
WorkerPool& shared_pool();

}  // namespace hostcuda
