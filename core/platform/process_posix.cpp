// POSIX signals and terminals for core/platform/process.h.
#include <unistd.h>

#include <csignal>

#include "platform/process.h"

namespace pc::platform {

namespace {

void set_handler(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void call_once_on_interruption(InterruptionHandler handler) { set_handler(handler, SA_RESETHAND | SA_RESTART); }

void call_on_interruption(InterruptionHandler handler) { set_handler(handler, 0); }

void default_on_interruption() { std::signal(SIGINT, SIG_DFL); }

void write_standard_error(const char* text, std::size_t size) { (void)!::write(STDERR_FILENO, text, size); }

void end_now(int status) { ::_exit(status); }

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::tm local_time(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  return local;
}

std::size_t format_time(char* out, std::size_t size, const char* format, const std::tm& when) {
  return std::strftime(out, size, format, &when);
}

}  // namespace pc::platform
