// Device memory of the emulated device: host memory aligned to 4096 bytes (a page, and so a
// multiple of the 64 bytes promised), with a table of the live allocations so that frees,
// copies and sets can be checked as the runtime checks them. Page alignment keeps the rows
// that a kernel writes from straddling more pages than they must. The calls that the runtime
// orders after the running launches wait for them here: cudaMemcpy and cudaMemset for those of
// the current device, cudaFree for those of every device, since all devices share this memory.
#include "hostcuda/detail/memory.h"
#include "hostcuda/detail/block_mark.h"
#include "hostcuda/detail/devices.h"
#include "hostcuda/detail/errors.h"
#include "hostcuda/detail/host_memory.h"
#include "hostcuda/detail/lock.h"
#include "hostcuda/detail/streams.h"
#include "hostcuda/hostcuda.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>

#include <pthread.h>

namespace hostcuda {
namespace {

constexpr std::align_val_t allocation_alignment{4096};

// The live allocations: start address -> size, guarded for callers on several threads.
class AllocationTable {
 public:
  void add(const void* start, std::size_t size) {
    const std::lock_guard lock(mutex_);
    sizes_.emplace(address(start), size);
  }

  // Removes the allocation that starts at `start`; false when there is none.
  bool remove(const void* start) {
    const std::lock_guard lock(mutex_);
    return sizes_.erase(address(start)) == 1;
  }

  // Whether [start, start + size) lies within one live allocation.
  bool holds(const void* start, std::size_t size) const {
    const std::lock_guard lock(mutex_);
    const std::uintptr_t begin = address(start);
    auto after = sizes_.upper_bound(begin);
    if (after == sizes_.begin()) return false;
    const auto& [base, length] = *std::prev(after);
    const std::uintptr_t offset = begin - base;
    return offset <= length && size <= length - offset;
  }

  // In a forked child: the lock is free, whichever thread held it at the fork.
  void free_lock_in_forked_child() { mutex_.reset(); }

 private:
  static std::uintptr_t address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
  }

  mutable Lock mutex_;
  std::map<std::uintptr_t, std::size_t> sizes_;
};

AllocationTable& allocations();

AllocationTable& make_allocation_table() {
  auto* const table = new AllocationTable;
  pthread_atfork(nullptr, nullptr, [] { allocations().free_lock_in_forked_child(); });
  return *table;
}

// Never destroyed, so that calls from static destructors still find it.
AllocationTable& allocations() {
  static AllocationTable& table = make_allocation_table();
  return table;
}

bool is_host_range(const void* start) { return start != nullptr; }

bool is_copy_kind(cudaMemcpyKind kind) {
  return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault;
}

// Whether both sides of a copy are what `kind` says they are.
bool copy_sides_valid(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  const bool dst_on_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  const bool src_on_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  const bool dst_valid = dst_on_device ? is_device_range(dst, count) : is_host_range(dst);
  const bool src_valid = src_on_device ? is_device_range(src, count) : is_host_range(src);
  return dst_valid && src_valid;
}

}  // namespace

bool is_device_range(const void* start, std::size_t size) {
  return start != nullptr && allocations().holds(start, size);
}

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
  if (devPtr == nullptr) return record_error(cudaErrorInvalidValue);
  *devPtr = nullptr;
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  if (size == 0) return cudaSuccess;
  // A request that the host cannot back now fails here, as it would on a device, instead of
  // being granted and meeting the out-of-memory killer when it is written.
  if (size > available_host_memory()) return record_error(cudaErrorMemoryAllocation);
  void* memory = ::operator new(size, allocation_alignment, std::nothrow);
  if (memory == nullptr) return record_error(cudaErrorMemoryAllocation);
  try {
    allocations().add(memory, size);
  } catch (const std::bad_alloc&) {
    ::operator delete(memory, allocation_alignment);
    return record_error(cudaErrorMemoryAllocation);
  }
  *devPtr = memory;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devPtr) {
  if (devPtr == nullptr) return cudaSuccess;
  if (const cudaError_t status = refuse_inside_block("cudaFree"); status != cudaSuccess)
    return status;
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  const AllStreamsHeld no_launch_runs;
  if (!allocations().remove(devPtr)) return record_error(cudaErrorInvalidValue);
  ::operator delete(devPtr, allocation_alignment);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
  if (const cudaError_t status = refuse_inside_block("cudaMemcpy"); status != cudaSuccess)
    return status;
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  if (!is_copy_kind(kind)) return record_error(cudaErrorInvalidMemcpyDirection);
  if (count == 0) return cudaSuccess;
  const std::lock_guard after_launches(current_stream());
  if (!copy_sides_valid(dst, src, count, kind)) return record_error(cudaErrorInvalidValue);
  std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
  if (const cudaError_t status = refuse_inside_block("cudaMemset"); status != cudaSuccess)
    return status;
  if (const cudaError_t status = require_device(); status != cudaSuccess) return status;
  if (count == 0) return cudaSuccess;
  const std::lock_guard after_launches(current_stream());
  if (!is_device_range(devPtr, count)) return record_error(cudaErrorInvalidValue);
  std::memset(devPtr, value, count);
  return cudaSuccess;
}

}  // namespace hostcuda
