#include "report/console.h"

#include <cstdio>
#include <string>

namespace pc {

void console_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

void invalidJsonError(std::string_view message) { console_line(std::string("Error: ").append(message)); }

void dataJsonError(std::string_view message) { console_line(std::string("DataError: ").append(message)); }

void report_exception(Site site, std::string_view description) {
  console_line("DEBUG: EXCEPTION: " + std::to_string(static_cast<int>(site)) + ": " + std::string(description));
}

}  // namespace pc
