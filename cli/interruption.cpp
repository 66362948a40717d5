#include "interruption.h"

#include <csignal>

#include "platform/process.h"

namespace pc {

namespace {

std::atomic<bool> requested{false};
volatile std::sig_atomic_t signal_number = 0;

extern "C" void on_interruption(int signal) {
  signal_number = signal;
  requested.store(true, std::memory_order_relaxed);
}

extern "C" void on_interruption_end_at_once(int signal) {
  static const char kMessage[] = "\nparser_console: interrupted; nothing was written\n";
  // Only what is safe within a signal handler.
  platform::write_standard_error(kMessage, sizeof kMessage - 1);
  platform::end_now(128 + signal);
}

}  // namespace

void end_at_once_on_interruption() { platform::call_on_interruption(on_interruption_end_at_once); }

// The next interruption takes its default course: a user who presses
// Ctrl-C twice gets the process ended at once.
void catch_interruptions() { platform::call_once_on_interruption(on_interruption); }

const std::atomic<bool>& interruption_requested() { return requested; }

int interrupting_signal() { return signal_number; }

}  // namespace pc
