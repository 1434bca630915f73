// A job starts on its submitter alone. After 1, 2, 4, ... tasks the submitter projects the
// time of the rest from the time so far; once that rest gives helpers enough to do, and no
// other job is shared, it splits the rest into contiguous shares, one for itself and one for
// each of workers 0 .. h - 1, and offers the workers theirs. The lowest-numbered workers are
// always the ones asked, so a launch that is repeated gives each thread the same blocks as
// last time, still in its cache. Every participant claims its own share a grain at a time,
// and then grains of the others' shares, so a helper that comes late or not at all only leaves
// its share to the others. A grain is about 2 us of the job's tasks, as their time so far
// gives it (one task at least): a participant that the system deschedules, on a host busy
// with other work, then holds up the job by the grain it is running and no more, since every
// task that it has not started is still there for the others to claim.
//
// Waking a sleeping thread is the dear part, tens of microseconds for the thread that wakes it
// on a virtual machine. So a worker spins for a while after its part of a job before it
// sleeps, the submitter wakes at most worker 0 itself, and each worker that takes an offer
// wakes the sleepers among its two successors in a binary tree of the offered workers. At the
// end the submitter withdraws the offers that nobody took and waits for those that were taken
// to be given back; until then the job's description stays where the helpers read it. How
// many helpers a kind of job gets at most is learnt from its earlier runs (helper_tuning.h).
#include "hostcuda/detail/worker_pool.h"

#include "hostcuda/detail/futex.h"
#include "hostcuda/detail/lock.h"
#include "hostcuda/hostcuda.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace hostcuda {
namespace {

using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

// What the workers are called in the system's thread lists (at most 15 characters).
constexpr const char* worker_name = "hostcuda-worker";

// A worker that is spinning joins a job within about a microsecond; a sleeping one costs its
// waker and itself tens of microseconds. Each gets a share when the job's projected rest holds
// this much per helper.
constexpr microseconds awake_helper_share{4};
constexpr microseconds asleep_helper_share{100};
// The time of the tasks that one claim takes.
constexpr HelperTuning::Seconds grain_time = microseconds(2);
// How long a worker looks for an offer after a job before it sleeps, and how long a submitter
// looks for its helpers' return before it sleeps.
constexpr microseconds worker_spin{100};
constexpr microseconds submitter_spin{50};
// Polls between two looks at the clock while spinning.
constexpr unsigned int polls_per_clock_read = 64;

// An offer is the job's generation shifted left by one; the low bit is set once it is taken.
constexpr std::uint64_t taken = 1;

enum WorkerState : int { working, spinning, sleeping };

// Calls `done()` until it is true or `spin` has passed; returns its last answer.
template <typename Done>
bool spin_until(const Done& done, microseconds spin) {
  const auto give_up = Clock::now() + spin;
  for (unsigned int polls = 1;; ++polls) {
    if (done()) return true;
    if (polls % polls_per_clock_read == 0 && Clock::now() >= give_up) return done();
    pause_briefly();
  }
}

}  // namespace

// Tasks next .. end - 1 of one participant's share, still to be claimed.
struct alignas(64) WorkerPool::Share {
  std::atomic<std::uint64_t> next{0};
  std::uint64_t end = 0;
};

struct alignas(64) WorkerPool::Worker {
  std::atomic<std::uint64_t> offer{0};
  std::atomic<int> state{working};
  std::atomic<std::uint32_t> wake_word{0};  // changed by whoever wakes the worker
};

namespace {

int workers_for(unsigned int threads) { return threads > 1 ? int(threads) - 1 : 0; }

void report_missing_workers(int started, int wanted, const std::system_error& refusal) {
  const char* const verbose = std::getenv("HOSTCUDA_VERBOSE");
  if (verbose == nullptr || *verbose == '\0') return;
  std::fprintf(stderr,
               "hostcuda: started %d of %d worker threads (%s); launches run on the launching "
               "thread and the workers started\n",
               started, wanted, refusal.what());
}

}  // namespace

WorkerPool::WorkerPool(unsigned int threads, const WorkerPool* forgotten)
    : forgotten_(forgotten),
      workers_(std::make_unique<Worker[]>(std::size_t(workers_for(threads)))),
      shares_(std::make_unique<Share[]>(std::size_t(workers_for(threads)) + 1)) {
  worker_count_ = start_workers(workers_for(threads));
  wait_until_workers_run(worker_count_);
  tuning_.emplace(worker_count_);
}

// Starts workers 0 .. wanted - 1 until the system refuses one; returns how many started. The
// workers run until the process ends, so nobody waits for them.
int WorkerPool::start_workers(int wanted) {
  for (int i = 0; i < wanted; ++i) {
    try {
      std::thread worker([this, i] { work(i); });
      pthread_setname_np(worker.native_handle(), worker_name);
      worker.detach();
    } catch (const std::system_error& refusal) {
      report_missing_workers(i, wanted, refusal);
      return i;
    }
  }
  return wanted;
}

// Returns once each of the `started` workers has entered its loop, past the thread's own
// start-up in the C library and any sanitizer's runtime. A launch that ended before a worker
// began would otherwise leave that start-up running, and a fork then (a child process made
// right after its first launches) could copy its locks taken: an allocator that keeps no
// handler across fork would hang the child at its first allocation. Once per process.
void WorkerPool::wait_until_workers_run(int started) {
  while (workers_running_.load(std::memory_order_acquire) < started) std::this_thread::yield();
}

void WorkerPool::run(std::uint64_t task_count, Task task, const void* context, std::uint64_t kind) {
  const bool may_share = worker_count_ > 0 && task_count > 1;
  const Clock::time_point start = may_share ? Clock::now() : Clock::time_point{};
  std::uint64_t next_look = may_share ? 1 : task_count;
  for (std::uint64_t next = 0; next < task_count;) {
    task(context, next++);
    if (next != next_look || next == task_count) continue;
    next_look *= 2;
    const Seconds per_task = Seconds(Clock::now() - start) / double(next);
    const int wanted = helpers_worth_having(per_task * double(task_count - next));
    if (wanted == 0) continue;
    const int limit = tuning_->limit_for(kind);
    if (limit == 0) {
      while (next < task_count) task(context, next++);
    } else if (share({task, context, grain_of(per_task)}, next, task_count,
                     std::min(wanted, limit))) {
      run_shares(0);
      end_sharing();
    } else {
      continue;
    }
    tuning_->record(kind, limit, Clock::now() - start);
    return;
  }
}

std::uint64_t WorkerPool::grain_of(Seconds per_task) {
  const double tasks = grain_time / per_task;
  return tasks >= 2 ? static_cast<std::uint64_t>(std::min(tasks, 1e9)) : 1;
}

int WorkerPool::helpers_worth_having(Seconds rest) const {
  const auto affordable = [rest](microseconds share) { return std::int64_t(rest / share); };
  const std::int64_t if_awake =
      std::min<std::int64_t>(worker_count_, affordable(awake_helper_share));
  if (if_awake == 0) return 0;
  const int awake = std::min(awake_workers_in_a_row(), int(if_awake));
  const int asleep =
      int(std::min<std::int64_t>(worker_count_ - awake, affordable(asleep_helper_share)));
  return awake + asleep;
}

int WorkerPool::awake_workers_in_a_row() const {
  int awake = 0;
  while (awake < worker_count_ &&
         workers_[awake].state.load(std::memory_order_relaxed) == spinning) {
    ++awake;
  }
  return awake;
}

bool WorkerPool::share(Job job, std::uint64_t first, std::uint64_t last, int helpers) {
  if (sharing_.exchange(true, std::memory_order_acquire)) return false;
  const std::uint64_t offer = ++generation_ << 1;
  job_ = job;
  participants_ = helpers + 1;
  split(first, last);
  returned_.store(0, std::memory_order_relaxed);
  // Highest first: a worker that takes its offer sees the offers of its successors.
  for (int i = helpers - 1; i >= 0; --i) workers_[i].offer.store(offer);
  wake_if_sleeping(workers_[0]);
  return true;
}

void WorkerPool::split(std::uint64_t first, std::uint64_t last) {
  const auto count = std::uint64_t(participants_);
  const std::uint64_t base = (last - first) / count;
  const std::uint64_t longer = (last - first) % count;  // shares one task longer than base
  for (std::uint64_t p = 0; p < count; ++p) {
    const std::uint64_t begin = first + p * base + std::min(p, longer);
    shares_[p].next.store(begin, std::memory_order_relaxed);
    shares_[p].end = begin + base + (p < longer ? 1 : 0);
  }
}

void WorkerPool::run_shares(int own_share) {
  while (run_chunk_of(shares_[own_share])) {
  }
  for (int i = 1; i < participants_; ++i) {
    Share& other = shares_[(own_share + i) % participants_];
    while (run_chunk_of(other)) {
    }
  }
}

// Claims a grain of what is left of `share` and runs it; false when nothing is left.
bool WorkerPool::run_chunk_of(Share& share) {
  std::uint64_t next = share.next.load(std::memory_order_relaxed);
  std::uint64_t chunk = 0;
  do {
    if (next >= share.end) return false;
    chunk = std::min(job_.grain, share.end - next);
  } while (!share.next.compare_exchange_weak(next, next + chunk, std::memory_order_relaxed));
  for (const std::uint64_t end = next + chunk; next < end; ++next) job_.task(job_.context, next);
  return true;
}

void WorkerPool::end_sharing() {
  std::uint32_t taken_offers = 0;
  for (int i = 0; i < participants_ - 1; ++i) {
    if (workers_[i].offer.exchange(0) & taken) ++taken_offers;
  }
  wait_for_helpers(taken_offers);
  sharing_.store(false, std::memory_order_release);
}

void WorkerPool::wait_for_helpers(std::uint32_t helpers) {
  const auto all_back = [&] { return returned_.load(std::memory_order_acquire) == helpers; };
  if (spin_until(all_back, submitter_spin)) return;
  submitter_sleeping_.store(true);
  for (std::uint32_t back; (back = returned_.load()) != helpers;)
    sleep_while_equal(returned_, back);
  submitter_sleeping_.store(false, std::memory_order_relaxed);
}

void WorkerPool::work(int index) {
  workers_running_.fetch_add(1, std::memory_order_release);
  Worker& me = workers_[index];
  for (;;) {
    std::uint64_t offer = wait_for_offer(me);
    if (!me.offer.compare_exchange_strong(offer, offer | taken)) continue;
    me.state.store(working, std::memory_order_relaxed);
    wake_helpers_of(index);
    run_shares(index + 1);
    give_back();
  }
}

// The offer that `worker` finds, spinning for a while after its last task, then sleeping until
// woken. Launches that follow one another closely thus find the workers awake. A worker left
// without tasks while the others end tasks longer than its spin sleeps rather than spinning
// through them: the next job of such tasks looks for helpers only after its first task, when
// the worker would have slept already.
std::uint64_t WorkerPool::wait_for_offer(Worker& worker) {
  std::uint64_t offer = 0;
  const auto found = [&] {
    offer = worker.offer.load();
    return offer != 0 && (offer & taken) == 0;
  };
  for (;;) {
    worker.state.store(spinning, std::memory_order_relaxed);
    if (spin_until(found, worker_spin)) break;
    worker.state.store(sleeping);
    const std::uint32_t seen = worker.wake_word.load();
    if (found()) break;
    sleep_while_equal(worker.wake_word, seen);
  }
  return offer;
}

void WorkerPool::wake_if_sleeping(Worker& worker) {
  if (worker.state.load() != sleeping) return;
  worker.wake_word.fetch_add(1);
  wake_sleepers(worker.wake_word, 1);
}

// Wakes the sleepers among the two successors of worker `index`, while its own share shows
// that the job is still young.
void WorkerPool::wake_helpers_of(int index) {
  const Share& own = shares_[index + 1];
  for (const int successor : {2 * index + 1, 2 * index + 2}) {
    if (successor >= participants_ - 1) return;
    if (own.next.load(std::memory_order_relaxed) >= own.end) return;
    wake_if_sleeping(workers_[successor]);
  }
}

void WorkerPool::give_back() {
  returned_.fetch_add(1);
  if (submitter_sleeping_.load()) wake_sleepers(returned_, 1);
}

namespace {

// The process's pool, made at the first launch. A forked child forgets its parent's pool,
// whose workers did not follow it, and leaves that memory as it is.
std::atomic<WorkerPool*> process_pool{nullptr};
Lock pool_making;
bool forgotten_in_children = false;  // whether a child forgets the pool; under pool_making
const WorkerPool* parents_pool = nullptr;

void forget_pool_in_child() {
  if (WorkerPool* const pool = process_pool.load(std::memory_order_relaxed)) parents_pool = pool;
  process_pool.store(nullptr, std::memory_order_relaxed);
  pool_making.reset();
}

WorkerPool* make_pool() {
  const std::lock_guard making(pool_making);
  WorkerPool* pool = process_pool.load(std::memory_order_relaxed);
  if (pool != nullptr) return pool;
  if (!forgotten_in_children) {
    forgotten_in_children = pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
  }
  try {
    pool = new WorkerPool(launch_thread_count(), parents_pool);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the next launch tries again
  }
  process_pool.store(pool, std::memory_order_release);
  return pool;
}

}  // namespace

void run_on_shared_pool(std::uint64_t task_count, WorkerPool::Task task, const void* context,
                        std::uint64_t kind) {
  WorkerPool* pool = process_pool.load(std::memory_order_acquire);
  if (pool == nullptr) pool = make_pool();
  if (pool != nullptr) {
    pool->run(task_count, task, context, kind);
  } else {
    for (std::uint64_t i = 0; i < task_count; ++i) task(context, i);
  }
}

}  // namespace hostcuda
