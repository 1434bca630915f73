// Tasks are claimed one at a time from a shared counter, so a job's tasks spread over
// however many threads are free. A job stays on the list until all its tasks are claimed;
// its submitter then waits until no worker still holds it, after which the job may go.
#include "hostcuda/worker_pool.h"

#include "hostcuda/hostcuda.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>

namespace hostcuda {
namespace {

// What the workers are called in the system's thread lists (at most 15 characters).
constexpr const char* worker_name = "hostcuda-worker";

}  // namespace

struct WorkerPool::Job {
  std::uint64_t task_count;
  Task task;
  const void* context;
  std::atomic<std::uint64_t> next_task{0};
  unsigned int attached_workers = 0;  // guarded by the pool's mutex
};

WorkerPool::WorkerPool(unsigned int threads) {
  const unsigned int workers = threads > 1 ? threads - 1 : 0;
  workers_.reserve(workers);
  for (unsigned int i = 0; i < workers; ++i) {
    workers_.emplace_back([this] { work(); });
    pthread_setname_np(workers_.back().native_handle(), worker_name);
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_available_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::run(std::uint64_t task_count, Task task, const void* context) {
  Job job{task_count, task, context};
  if (workers_.empty() || task_count <= 1) {
    run_claimed_tasks(job);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(&job);
  }
  work_available_.notify_all();
  run_claimed_tasks(job);
  std::unique_lock lock(mutex_);
  withdraw(job);
  worker_detached_.wait(lock, [&job] { return job.attached_workers == 0; });
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_available_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job& job = *jobs_.front();
    ++job.attached_workers;
    lock.unlock();
    run_claimed_tasks(job);
    lock.lock();
    withdraw(job);
    if (--job.attached_workers == 0) worker_detached_.notify_all();
  }
}

void WorkerPool::run_claimed_tasks(Job& job) {
  for (;;) {
    const std::uint64_t index = job.next_task.fetch_add(1, std::memory_order_relaxed);
    if (index >= job.task_count) return;
    job.task(job.context, index);
  }
}

void WorkerPool::withdraw(const Job& job) {
  const auto found = std::find(jobs_.begin(), jobs_.end(), &job);
  if (found != jobs_.end()) jobs_.erase(found);
}

WorkerPool& shared_pool() {
  static WorkerPool pool(launch_thread_count());
  return pool;
}

}  // namespace hostcuda
