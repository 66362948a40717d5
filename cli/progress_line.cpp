// Drawing and wiping the command line's progress line on a terminal.
#include "progress_line.h"

#include <algorithm>

#include "platform/process.h"

namespace pc {

namespace {

// Back to the start of the line, and everything from there on erased.
constexpr const char* kWipe = "\r\033[K";

}  // namespace

std::string progress_line_text(const RunProgress& progress) {
  const std::size_t file = std::min(progress.documents_done + 1, progress.documents_total);
  std::string text = "file " + std::to_string(file) + " of " + std::to_string(progress.documents_total);
  if (progress.receipts_total > 0)
    text += ", " + std::to_string(progress.receipts_done * 100 / progress.receipts_total) + "%";
  return text;
}

void ProgressLine::show(const RunProgress& progress) {
  // What the run printed so far comes first on the screen.
  std::fflush(stdout);
  std::fputs(kWipe, terminal_);
  std::fputs(progress_line_text(progress).c_str(), terminal_);
  std::fflush(terminal_);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  std::fputs(kWipe, terminal_);
  std::fflush(terminal_);
  drawn_ = false;
}

bool standard_error_is_terminal() { return platform::standard_error_is_terminal(); }

}  // namespace pc
