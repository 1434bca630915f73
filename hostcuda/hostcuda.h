// The host stand-in for the subset of the CUDA runtime that our GPU libraries use.
// Names are the runtime's, inside namespace hostcuda, so that a program can never confuse
// these symbols with those of the toolkit's own library.
//
// What it offers, and how it differs from a device:
//  - Device memory is host memory aligned to 4096 bytes (so 64-byte aligned and more). A
//    request is granted only when the host can back it now: it must fit in the memory the
//    system reports available (MemAvailable) and within the memory limit of the process's
//    control group, so that a job too large for the host fails at cudaMalloc with
//    cudaErrorMemoryAllocation instead of meeting the out-of-memory killer later. Memory
//    granted earlier and not yet written is not counted against a later request. Pointers are
//    checked against the live allocations.
//  - With no device in the table (HOSTCUDA_DEVICES empty or malformed), every call that needs
//    a device (allocation, release of an allocation, copies, sets, synchronisation, setting
//    the device, launches) fails with cudaErrorNoDevice, as the runtime does on a machine
//    without a GPU; the device queries answer as described below.
//  - A kernel launch runs every thread of the grid before it returns.
//  - Each device has one stream, its default stream, which behaves as the runtime's legacy
//    default stream: launches on one device, from however many host threads, run one after
//    another, each as a whole, in some order (call order among those of one host thread;
//    between threads, whichever takes the stream first, with no promise of fairness).
//    Launches on different devices may run at the same time. cudaMemcpy, cudaMemset and
//    cudaDeviceSynchronize wait for the launch that the current device is running, if any,
//    and are then ordered with its launches; cudaFree waits for the running launches of
//    every device, since all devices share one memory, so that no launch ever works on
//    memory freed under it. A block body must not call these functions or launch: it would
//    wait for its own launch. Called from a block body, each of them (cudaMemcpy, cudaMemset,
//    cudaDeviceSynchronize, cudaFree of any pointer but null, and a launch) does nothing and
//    returns cudaErrorNotPermitted, recorded as the last error of the thread that runs the
//    block; the first such refusal of the process is said on standard error when
//    HOSTCUDA_VERBOSE is set and not empty.
//  - Blocks are spread over a pool of worker threads (the launching thread works too); the
//    threads of one block run one after another on one worker. Only kernels without shared
//    memory and without barriers are supported: a thread runs to its end before the next
//    thread of its block starts, and a block may not wait for another block.
//  - The pool starts at the first launch, never at load: HOSTCUDA_THREADS threads run the
//    blocks (default: as many as the processors of the process's affinity mask, so one for
//    a process bound to one core), the launching thread and HOSTCUDA_THREADS - 1 workers
//    named "hostcuda-worker". A program that never launches starts no thread. Workers that
//    the system refuses to start (a limit on processes or threads) are done without, down to
//    none, when the launching thread runs every block; this is said once on standard error
//    when HOSTCUDA_VERBOSE is set and not empty, and is otherwise silent. A launch never throws.
//  - The pool lives as long as the process and is never destroyed, so launches from exit
//    handlers and static destructors run as any other. A child forked from the process,
//    even while another thread launches, starts a pool of its own at its first launch, and
//    finds every device's stream free; it may launch, and end through exit() or _exit().
//  - What a launch costs. The launching thread runs the blocks itself, in order, and looks at
//    the clock after 1, 2, 4, ... of them. A launch whose remaining blocks would give a helper
//    less than about 4 us of work runs entirely on the launching thread, for the time of its
//    blocks and a few tenths of a microsecond. A longer one is split between the launching
//    thread and as many workers as its projected time can use: a worker still spinning from
//    an earlier launch joins within a microsecond or so, while waking a sleeping one costs
//    tens of microseconds, so sleepers are woken only for about 100 us of work each. Workers
//    spin for 100 us after their last blocks of a launch, then sleep, so launches that follow
//    one another closely find them awake, and a worker that runs out of blocks while the
//    others end long ones sleeps rather than spinning until the launch ends. Each thread
//    takes its blocks a few at a time, about 2 us of them (one block at least), and then
//    those that others have not yet started: a thread that the system deschedules, on a host
//    busy with other work, holds up the launch by the blocks it is running and no more.
//  - For each kind of launch (the same block body over the same grid and block extents) the
//    pool learns from its runs how many helpers finish it soonest: it tries all its workers,
//    then half as many, and so on down to none or to a limit clearly slower than the fastest
//    so far, judging each by the median of 5 launches; it keeps the fastest and tries again
//    after 1000 launches. A kernel that runs slower on many threads than on one (blocks bound
//    by cache or memory traffic, a host busy with other work) thus runs on fewer after its
//    first launches, at most 25 of them.
//  - Which thread runs which block never changes what a kernel computes.
//  - Launches from several host threads are safe, and each gives what it gives alone: those
//    on one device run one after another (above); one launch at a time is shared with the
//    workers, and launches on other devices run on their own threads meanwhile, sharing their
//    rest if the workers come free.
//  - The last error and the current device are kept per host thread, as the runtime keeps
//    them. All devices share one memory: cudaSetDevice only checks and records the ordinal.
#pragma once

#include <cstddef>
#include <span>

namespace hostcuda {

// Error codes: the CUDA runtime's numbers (driver_types.h of CUDA 13) for every error that the
// stand-in shares with it, so that a check written and tested here means the same on a
// device. Each is what the runtime's current calls return for that failure: a pointer that is
// no allocation, given to cudaFree, cudaMemcpy or cudaMemset, is cudaErrorInvalidValue, as the
// runtime answers since CUDA 10.1 (its cudaErrorInvalidDevicePointer, 17, is deprecated and
// not returned here).
enum cudaError_t {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorIllegalAddress = 700,
  cudaErrorNotPermitted = 800,
};

// Device properties: the fields our libraries read.
struct cudaDeviceProp {
  char name[256];
  int major;
  int minor;
  int clockRate;  // kHz
  int multiProcessorCount;
};

enum cudaDeviceAttr {
  cudaDevAttrClockRate,
  cudaDevAttrMultiProcessorCount,
  cudaDevAttrComputeCapabilityMajor,
  cudaDevAttrComputeCapabilityMinor,
};

// The device table: by default one emulated device, the host CPU (capability 9999.9999);
// HOSTCUDA_DEVICES="major.minor,multiprocessors,clock_khz,name;..." replaces it.
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
// Makes `device` the current device of this host thread; cudaErrorInvalidDevice for an
// ordinal outside the table.
cudaError_t cudaSetDevice(int device);
// The current device of this host thread (0 until cudaSetDevice changes it).
cudaError_t cudaGetDevice(int* device);

// ---- errors ----

// The last error recorded by a failing call of this host thread, which it then clears.
cudaError_t cudaGetLastError();
// The same, without clearing it.
cudaError_t cudaPeekAtLastError();
// A short English description of `error`.
const char* cudaGetErrorString(cudaError_t error);

// ---- device memory ----

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

// Allocates `size` bytes, aligned to 4096 bytes; a size of 0 gives a null pointer and success.
// A size that the host cannot back now gives cudaErrorMemoryAllocation and a null pointer.
cudaError_t cudaMalloc(void** devPtr, std::size_t size);
// Releases an allocation of cudaMalloc, once the launches that any device is running have
// ended; a null pointer is accepted and does nothing.
cudaError_t cudaFree(void* devPtr);
// Copies `count` bytes once the current device's running launch has ended; each side that
// `kind` names as device memory must lie within one allocation (cudaMemcpyDefault checks
// neither side).
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
// Sets `count` bytes of device memory to the low byte of `value`, once the current device's
// running launch has ended.
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);
// Waits for the launch that the current device is running, if another host thread is running
// one (there must be a device).
cudaError_t cudaDeviceSynchronize();

template <typename T>
cudaError_t cudaMalloc(T** devPtr, std::size_t size) {
  return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}

// ---- launch configuration and the built-ins ----

struct uint3 {
  unsigned int x, y, z;
};

struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
      : x(vx), y(vy), z(vz) {}
};

// The built-ins of the thread that a worker is running, set by the launch.
extern constinit thread_local uint3 threadIdx;
extern constinit thread_local uint3 blockIdx;
extern constinit thread_local dim3 blockDim;
extern constinit thread_local dim3 gridDim;

// ---- launch ----

// The most threads that one block may hold.
inline constexpr unsigned int max_threads_per_block = 1024;

// Device memory that a launch touches: `bytes` bytes from `start` on (none when `bytes` is 0).
struct DeviceRange {
  const void* start;
  std::size_t bytes;
};

// Runs `run_block(context)` once for every block of the grid, with blockIdx, blockDim and
// gridDim set, on the default stream of this host thread's current device; it returns when
// all blocks have run. Without a device it runs nothing and
// returns cudaErrorNoDevice. A configuration that the runtime would refuse (an extent of 0;
// more than 1024 threads per block, or block extents above 1024 x 1024 x 64; a grid above
// (2^31 - 1) x 65535 x 65535) runs nothing, is recorded as the last error and returns
// cudaErrorInvalidConfiguration; a null `run_block` likewise gives cudaErrorInvalidValue.
// Then every range of `touched` must lie within one live allocation, as a device would fault
// on memory outside them: otherwise nothing runs, and cudaErrorIllegalAddress is recorded as
// the last error and returned.
using BlockBody = void (*)(const void* context);
cudaError_t launch_blocks(dim3 grid, dim3 block, BlockBody run_block, const void* context,
                          std::span<const DeviceRange> touched = {});

// The same for any callable, called as `run_block()`.
template <typename RunBlock>
cudaError_t launch_blocks(dim3 grid, dim3 block, const RunBlock& run_block,
                          std::span<const DeviceRange> touched = {}) {
  return launch_blocks(
      grid, block, [](const void* context) { (*static_cast<const RunBlock*>(context))(); },
      &run_block, touched);
}

// Inside a block: calls `run_thread()` for each thread of the block in turn, x fastest,
// with threadIdx set.
template <typename RunThread>
void for_each_thread_of_block(const RunThread& run_thread) {
  const dim3 extent = blockDim;
  for (unsigned int z = 0; z < extent.z; ++z) {
    for (unsigned int y = 0; y < extent.y; ++y) {
      for (unsigned int x = 0; x < extent.x; ++x) {
        threadIdx = uint3{x, y, z};
        run_thread();
      }
    }
  }
}

// The number of threads that run the blocks of a launch: HOSTCUDA_THREADS, a whole number
// from 1 to 4096, or else the number of processors in the process's affinity mask (at most
// 4096). A malformed value is reported once on standard error and that number is used. The
// pool may run with fewer when the system refuses to start its workers.
unsigned int launch_thread_count();

// Whether the pool learns how many helpers each kind of launch wants (see "What a launch
// costs" above); on from the start. Off, every launch that is long enough for helpers asks
// every one of them and nothing is learnt, so that a benchmark can weigh what the learning
// wins side by side in one process. It changes no result, only which threads run the blocks.
void set_helper_tuning(bool on);

}  // namespace hostcuda
