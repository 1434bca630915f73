// What every statement on a unit shares: finding the connection, and the fatal report of a
// failed step.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "textio/detail/connection.h"
#include "textio/detail/errors.h"
#include "textio/detail/reports.h"

namespace textio::detail {

// The connection of `unit` for a transfer statement; a free unit ends the run with the fatal
// report of error 240.
Connection& connection_for_statement(std::int32_t unit, std::string_view statement,
                                     const std::source_location& where);

// The file line of a report on a connected unit.
FileLine file_line_of(const Connection& connection);

// The fatal report of `failure` in `statement` on `connection`.
[[noreturn]] void fail_on_connection(const Failure& failure, std::string_view statement,
                                     const Connection& connection,
                                     const std::source_location& where);

}  // namespace textio::detail
