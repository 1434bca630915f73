// The verdict of a fuzz target's oracle: a violated property names itself on standard error
// and traps, which libFuzzer records as a crash together with the input that caused it.
#pragma once

#include <cstdio>
#include <string_view>

namespace fuzz {

inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "oracle violated: %.*s\n  %.*s\n", static_cast<int>(property.size()),
               property.data(), static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  __builtin_trap();
}

}  // namespace fuzz
