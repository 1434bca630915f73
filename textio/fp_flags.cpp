#include "textio/detail/fp_flags.h"

#include <cstdint>

#if !defined(__x86_64__) && !defined(__i386__)
#include <cfenv>
#endif

namespace textio::detail {

#if defined(__x86_64__) || defined(__i386__)

unsigned raised_floating_point_flags() {
  std::uint16_t x87_status = 0;
  std::uint32_t sse_status = 0;
  __asm__ volatile("fnstsw %0" : "=am"(x87_status));
  __asm__ volatile("stmxcsr %0" : "=m"(sse_status));
  return (x87_status | sse_status) & 0x3fu;
}

#else

// Without the x87 and SSE registers the platform's environment tells five of the flags; it
// has no denormal-operand flag.
unsigned raised_floating_point_flags() {
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  unsigned flags = 0;
  if (raised & FE_INVALID) flags |= 0x01;
  if (raised & FE_DIVBYZERO) flags |= 0x04;
  if (raised & FE_OVERFLOW) flags |= 0x08;
  if (raised & FE_UNDERFLOW) flags |= 0x10;
  if (raised & FE_INEXACT) flags |= 0x20;
  return flags;
}

#endif

}  // namespace textio::detail
