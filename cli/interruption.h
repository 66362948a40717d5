// Ctrl-C and SIGTERM end a command-line run cleanly instead of killing it
// mid-write: the run stops between two receipts, closes its files and
// leaves its folder without a completion marker, so it is visibly
// incomplete. A second signal ends the process at once, as usual.
#pragma once

#include <atomic>

namespace pc {

// Installs the handlers for SIGINT and SIGTERM.
void catch_interruptions();

// Set by the handler; the run's stop request.
const std::atomic<bool>& interruption_requested();

// The signal that asked for the stop, or 0.
int interrupting_signal();

}  // namespace pc
