// The default stream of each device, ordered as the runtime orders its legacy default stream:
// a launch holds its device's stream while it runs, so launches on one device from several
// host threads run one after another, each as a whole, while launches on different devices
// run side by side. The calls that the runtime orders after the running launches hold the
// stream too, and so wait for them.
#pragma once

#include "hostcuda/detail/lock.h"

namespace hostcuda {

// The default stream of the current device of this host thread; there must be a device.
Lock& current_stream();

// Holds the default streams of all devices, one after another in the order of their
// ordinals, from construction to destruction: no launch runs meanwhile.
class AllStreamsHeld {
 public:
  AllStreamsHeld();
  ~AllStreamsHeld();
  AllStreamsHeld(const AllStreamsHeld&) = delete;
  AllStreamsHeld& operator=(const AllStreamsHeld&) = delete;
};

}  // namespace hostcuda
