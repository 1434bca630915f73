// The unit table: unit numbers and their connections. Small unit numbers are looked up in a
// direct array (the field path reads it inline); others in an ordered map.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "textio/detail/connection.h"

namespace textio::detail {

inline constexpr std::int32_t direct_unit_count = 256;

// The connections of units 0 to direct_unit_count - 1, or null for a free unit. Before the
// first look-up every entry is null, so the inline field path falls back on the complete
// statement, which looks up with connection_of().
inline Connection* direct_connections[direct_unit_count] = {};

inline Connection* direct_connection(std::int32_t unit) {
  return static_cast<std::uint32_t>(unit) < static_cast<std::uint32_t>(direct_unit_count)
             ? direct_connections[unit]
             : nullptr;
}

// The connection of `unit`, or null when the unit is free. The first look-up of the process
// connects units 0, 5 and 6 to the standard streams, so they are connected before any
// statement can use them.
Connection* connection_of(std::int32_t unit);

// The connection holding the named file `file_name`, or null.
Connection* connection_of_file(std::string_view file_name);

// Enters `connection` for its unit, which must be free.
void attach(std::unique_ptr<Connection> connection);

// Removes the connection of `unit` from the table; the unit is free again.
std::unique_ptr<Connection> detach(std::int32_t unit);

// The numbers of all connected units, in ascending order.
std::vector<std::int32_t> connected_units();

}  // namespace textio::detail
