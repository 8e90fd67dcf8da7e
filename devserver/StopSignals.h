#pragma once

#include "UniqueFd.h"

namespace tarvish::devserver {

// Blocks SIGINT and SIGTERM for the process and returns a descriptor that becomes readable
// when one of them arrives, so the server loop sees them as one more event to poll. Also
// ignores SIGPIPE: a client that went away must not end the server. Throws std::system_error.
// Call before any thread starts, so that every thread has the signals blocked.
UniqueFd TakeOverStopSignals();

}  // namespace tarvish::devserver
