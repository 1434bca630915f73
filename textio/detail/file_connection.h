// The connection to a named file, made as open_unit describes (units.h), for a unit or for a
// whole file written by a program that reports its own failures (output_file.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "textio/detail/connection.h"
#include "textio/units.h"

namespace textio::detail {

// The connection of `unit` to what `file_name` denotes. Nothing is opened, created or changed
// before the connection's buffer is had. A failure throws Failure (or std::bad_alloc) and
// leaves nothing created or changed.
std::unique_ptr<Connection> connect_file(std::int32_t unit, std::string_view file_name,
                                         const OpenOptions& options);

}  // namespace textio::detail
