// The progress indicator of the command line: one line on standard error,
// drawn over itself while a conversion goes on and wiped at its end. Only
// for a terminal; redirected output never gets it.
#pragma once

#include <cstdio>
#include <string>

#include "parser_console.h"

namespace pc {

// "file 2 of 5, 37%": the file being converted and how many of its receipts
// are done (no share while it is read or has none).
std::string progress_line_text(const RunProgress& progress);

class ProgressLine {
 public:
  explicit ProgressLine(std::FILE* terminal) : terminal_(terminal) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { clear(); }

  void show(const RunProgress& progress);
  // Wipes the line, if one is drawn, so that the next text starts on a
  // clean line.
  void clear();

 private:
  std::FILE* terminal_;
  bool drawn_ = false;
};

// Whether a progress line belongs on standard error: it is a terminal.
bool standard_error_is_terminal();

}  // namespace pc
