/*
 * Keeps the connected units in an ordered map that owns them, with an array of plain pointers
 * beside it for small unit numbers. Additions go through enter and removals through detach, which
 * change both together, since an array entry that outlived its connection would dangle. The
 * standard streams are entered before a lookup by unit number or an attach proceeds.
 */
#include "textio/detail/unit_table.h"

#include <cstdio>
#include <map>
#include <utility>

#include "textio/units.h"

namespace textio::detail {

namespace {

bool is_direct(std::int32_t unit) {
  // The cast makes a negative unit a large unsigned value, so one comparison checks both ends: -1
  // becomes 4294967295 and is not direct.
  return static_cast<std::uint32_t>(unit) < static_cast<std::uint32_t>(direct_unit_count);
}

// Owns the connections; the direct array mirrors those of small unit numbers.
struct Table {
  std::map<std::int32_t, std::unique_ptr<Connection>> connections;
  ~Table() {
    // This body runs before the map is destroyed, so no direct entry is left pointing to a freed
    // connection.
    for (Connection*& entry : direct_connections) entry = nullptr;
  }
};

std::map<std::int32_t, std::unique_ptr<Connection>>& connections() {
  static Table table;
  return table.connections;
}

void enter(std::unique_ptr<Connection> connection) {
  const std::int32_t unit = connection->unit();
  // Taken before the move below, which leaves `connection` null.
  Connection* const entered = connection.get();
  connections()[unit] = std::move(connection);
  if (is_direct(unit)) direct_connections[unit] = entered;
}

void connect_standard_units() {
  // The initializer runs once, on the first call. It uses enter and not attach, which would call
  // this function again while the static is still being initialized.
  [[maybe_unused]] static const bool connected = [] {
    enter(Connection::to_standard_stream(stderr_unit, "stderr ", stderr, true));
    enter(Connection::to_standard_stream(stdin_unit, "stdin ", stdin, false));
    enter(Connection::to_standard_stream(stdout_unit, "stdout ", stdout, true));
    return true;
  }();
}

}  // namespace

Connection* connection_of(std::int32_t unit) {
  connect_standard_units();
  if (is_direct(unit)) return direct_connections[unit];
  const auto found = connections().find(unit);
  return found == connections().end() ? nullptr : found->second.get();
}

Connection* connection_of_file(std::string_view file_name) {
  for (const auto& [unit, connection] : connections())
    if (!connection->is_standard() && connection->name() == file_name) return connection.get();
  return nullptr;
}

void attach(std::unique_ptr<Connection> connection) {
  connect_standard_units();
  enter(std::move(connection));
}

std::unique_ptr<Connection> detach(std::int32_t unit) {
  const auto found = connections().find(unit);
  if (found == connections().end()) return nullptr;
  // Ownership leaves the map before the erase, which would otherwise destroy the connection that
  // the caller is to receive.
  std::unique_ptr<Connection> connection = std::move(found->second);
  connections().erase(found);
  if (is_direct(unit)) direct_connections[unit] = nullptr;
  return connection;
}

// The result is a copy in ascending order, so a caller may detach units while walking it.
std::vector<std::int32_t> connected_units() {
  std::vector<std::int32_t> units;
  units.reserve(connections().size());
  for (const auto& entry : connections()) units.push_back(entry.first);
  return units;
}

}  // namespace textio::detail
