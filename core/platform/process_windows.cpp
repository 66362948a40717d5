// The console's control handler and terminal for core/platform/process.h on
// Windows. Ctrl-C counts as SIGINT; Ctrl-Break, closing the console, logging
// off and shutting down count as SIGTERM, so a run ends with the same exit
// status as on POSIX (128 + the number). The handler runs on a thread of
// the system's, never inside the interrupted code.
#include <windows.h>
// after windows.h
#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace pc::platform {

namespace {

std::atomic<InterruptionHandler> installed{nullptr};
std::atomic<bool> only_once{false};
std::atomic<bool> called{false};

BOOL WINAPI on_control(DWORD event) {
  const InterruptionHandler handler = installed.load();
  if (!handler) return FALSE;
  // The second time round the default course: the process ends.
  if (only_once.load() && called.exchange(true)) return FALSE;
  handler(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
  return TRUE;
}

void install(InterruptionHandler handler, bool once) {
  only_once.store(once);
  called.store(false);
  installed.store(handler);
  SetConsoleCtrlHandler(on_control, TRUE);
}

}  // namespace

void call_once_on_interruption(InterruptionHandler handler) { install(handler, true); }

void call_on_interruption(InterruptionHandler handler) { install(handler, false); }

void default_on_interruption() {
  installed.store(nullptr);
  SetConsoleCtrlHandler(on_control, FALSE);
  SetConsoleCtrlHandler(nullptr, FALSE);
}

void write_standard_error(const char* text, std::size_t size) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

void end_now(int status) { std::_Exit(status); }

// Only a console draws the progress line, and only one that follows the
// terminal sequences it is drawn with; a file, a pipe or NUL does not.
bool standard_error_is_terminal() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(error, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

// The C runtime writes the zone's name for %z; the offset is put in instead.
// It is the local time read as UTC less the moment it stands for:
// _get_timezone and _get_dstbias would say the same, but msvcrt.dll, the C
// runtime mingw-w64 links by default, has neither.
std::size_t format_time(char* out, std::size_t size, const char* format, const std::tm& when) {
  std::tm as_utc = when;
  std::tm as_local = when;
  const long east = static_cast<long>(_mkgmtime(&as_utc) - std::mktime(&as_local)) / 60;
  char offset[8];
  std::snprintf(offset, sizeof offset, "%c%02ld%02ld", east < 0 ? '-' : '+', std::labs(east) / 60,
                std::labs(east) % 60);
  std::string text = format;
  for (std::size_t at = text.find("%z"); at != std::string::npos; at = text.find("%z", at + 5))
    text.replace(at, 2, offset);
  return std::strftime(out, size, text.c_str(), &when);
}

}  // namespace pc::platform
