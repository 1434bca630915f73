// The end-of-run clean-up of the connections.
#pragma once

namespace textio::detail {

// Flushes every unit and closes every connection to a named file as close_unit does (a
// pending non-advancing line gets its line feed). Standard units stay connected and get no
// extra line feed. A failure ends the run with the fatal report of the close.
void close_connections_at_end();

}  // namespace textio::detail
