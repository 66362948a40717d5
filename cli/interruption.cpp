#include "interruption.h"

#include <unistd.h>

#include <csignal>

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
  (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(128 + signal);
}

}  // namespace

void end_at_once_on_interruption() {
  struct sigaction action {};
  action.sa_handler = on_interruption_end_at_once;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = on_interruption;
  sigemptyset(&action.sa_mask);
  // The next signal of the kind takes its default course: a user who
  // presses Ctrl-C twice gets the process ended at once.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& interruption_requested() { return requested; }

int interrupting_signal() { return signal_number; }

}  // namespace pc
