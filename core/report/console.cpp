#include "report/console.h"

#include <cstdio>
#include <string>
#include <utility>

namespace pc {

namespace {

std::function<void()>& terminal_wipe() {
  static std::function<void()> wipe;
  return wipe;
}

}  // namespace

void set_before_terminal_line(std::function<void()> wipe) { terminal_wipe() = std::move(wipe); }

void before_terminal_line() {
  if (terminal_wipe()) terminal_wipe()();
}

void console_line(std::string_view text) {
  before_terminal_line();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void invalidJsonError(std::string_view message) { console_line(std::string("Error: ").append(message)); }

void dataJsonError(std::string_view message) { console_line(std::string("DataError: ").append(message)); }

void report_exception(Site site, std::string_view description) {
  console_line("DEBUG: EXCEPTION: " + std::to_string(static_cast<int>(site)) + ": " + std::string(description));
}

}  // namespace pc
