// What the tool asks of the operating system about its own process: being
// told of an interruption (Ctrl-C, a request to end), ending at once, and
// whether its messages go to a terminal. POSIX signals on one side, the
// console's control handler on Windows, behind one face.
#pragma once

#include <cstddef>
#include <ctime>

namespace pc::platform {

// Called with the signal's number (SIGINT for Ctrl-C, SIGTERM for a request
// to end; Windows' console events map to these). It runs in a signal handler
// or on a thread of the system's: it may only set atomics, write with
// write_standard_error and end with end_now.
using InterruptionHandler = void (*)(int signal);

// `handler` is called for the first interruption; the next one takes the
// default course and ends the process at once.
void call_once_on_interruption(InterruptionHandler handler);
// `handler` is called for every interruption.
void call_on_interruption(InterruptionHandler handler);
// Interruptions take their default course again (the window's programs).
void default_on_interruption();

// Safe inside an interruption handler.
void write_standard_error(const char* text, std::size_t size);
[[noreturn]] void end_now(int status);

bool standard_error_is_terminal();

// `when` in the local time of the process's time zone.
std::tm local_time(std::time_t when);
// strftime, with %z the offset from UTC (+hhmm) on every system.
std::size_t format_time(char* out, std::size_t size, const char* format, const std::tm& when);

}  // namespace pc::platform
