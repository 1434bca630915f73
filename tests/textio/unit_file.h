// Statements run on a unit connected to a scratch file, and the bytes they left in it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace textio_test {

inline constexpr std::int32_t test_unit = 30;

// Connects test_unit to a new file, runs `statements` on it, closes it and returns the file.
std::string written_to_file(const std::function<void(std::int32_t unit)>& statements);

}  // namespace textio_test
