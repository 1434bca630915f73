// One lock per device of the table, made at first use and never destroyed, so that a launch
// from a static destructor still finds it. A forked child finds every stream free, whichever
// thread of its parent held one at the fork.
#include "hostcuda/detail/streams.h"

#include "hostcuda/detail/devices.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <span>

namespace hostcuda {
namespace {

std::span<Lock> stream_locks;

void free_streams_in_child() {
  for (Lock& lock : stream_locks) lock.reset();
}

std::span<Lock> make_streams() {
  const std::size_t count = std::max<std::size_t>(1, device_count());
  stream_locks = std::span<Lock>(new Lock[count], count);
  pthread_atfork(nullptr, nullptr, free_streams_in_child);
  return stream_locks;
}

std::span<Lock> streams() {
  static const std::span<Lock> made = make_streams();
  return made;
}

}  // namespace

// With one device (the usual table) there is no current device to look up.
Lock& current_stream() {
  const std::span<Lock> all = streams();
  return all.size() == 1 ? all[0] : all[std::size_t(current_device_ordinal())];
}

AllStreamsHeld::AllStreamsHeld() {
  for (Lock& lock : streams()) lock.lock();
}

AllStreamsHeld::~AllStreamsHeld() {
  for (Lock& lock : streams()) lock.unlock();
}

}  // namespace hostcuda
