// Ctrl-C and SIGTERM end a command-line run cleanly instead of killing it
// mid-write: the run stops between two receipts, closes its files and
// leaves its folder without a completion marker, so it is visibly
// incomplete. A second signal ends the process at once, as usual.
#pragma once

#include <atomic>

namespace pc {

// Installs the handlers for SIGINT and SIGTERM.
void catch_interruptions();

// For a run that writes nothing (the check of a medium): from now on SIGINT
// and SIGTERM end the process at once with 128 + the signal, saying so on
// standard error; there is nothing to close or mark.
void end_at_once_on_interruption();

// Set by the handler; the run's stop request.
const std::atomic<bool>& interruption_requested();

// The signal that asked for the stop, or 0.
int interrupting_signal();

}  // namespace pc
