// Allocation of the system's arrays and buffers, with and without a status.
#pragma once

#include <cstdint>
#include <source_location>

namespace textio {

// With a status: 0 on success, 1 on failure; nothing is written either way.
void* allocate(std::int64_t bytes, std::int32_t& status) noexcept;

// Without a status: a failure writes the ALLOCATE report to standard error and ends the run
// with status 127, without the end-of-run clean-up.
void* allocate(std::int64_t bytes,
               const std::source_location& where = std::source_location::current());

void deallocate(void* storage) noexcept;

}  // namespace textio
