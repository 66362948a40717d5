// The scratch totals files of the current closing: bar_check.log (cash) and
// full_check.log (all receipts), one number per line in its text form. The
// lines are buffered; they are in the files whenever the run reads them back,
// after flush_files, and when the process ends at once.
//
// The files hold the current closing only. So that every closing of a run is
// reconciled, and not just the last, the run keeps what each closing's files
// held when the next closing starts them afresh.
#pragma once

#include <string>
#include <vector>

#include "records/document_context.h"
#include "json/json_value.h"

namespace pc::scratch {

inline constexpr const char* kCashFile = "bar_check.log";
inline constexpr const char* kFullFile = "full_check.log";

// One scratch totals file read back: the number on its first line (the
// closing's own total) and the sum of the numbers on the following lines (its
// parts, added in line order starting from 0), or why it could not be read.
// Each line is read as a decimal number, white space around it ignored.
struct FileTotals {
  double total = 0.0;
  double parts = 0.0;
  std::string problem;  // empty when the file was read; else names the file and the line
};

// What one closing fed into the scratch totals files.
struct ClosingFigures {
  std::string z_nr;        // the closing key's text forms, naming the closing
  std::string z_kasse_id;
  FileTotals cash;         // bar_check.log: the cash amount, then each cash payment
  FileTotals full;         // full_check.log: the full amount, then each receipt
};

// Reads one scratch totals file back; `name` is the file's name in the
// directory. The problem texts are German, like the sum check's verdicts.
FileTotals read_totals(const std::string& directory_prefix, const char* name);

// The scratch totals of one run.
class RunTotals {
 public:
  // Keeps what the previous closing of the run fed, then starts both files
  // afresh for this closing (see start below). Throws std::runtime_error
  // naming a file it cannot write.
  void start(const std::string& directory_prefix, const DocumentContext& ctx);

  // Keeps what the last closing fed, deletes both files and gives every
  // closing that was started, in document order. Empty when none was.
  // `problems` receives a description for each file that cannot be written
  // or deleted.
  std::vector<ClosingFigures> finish(const std::string& directory_prefix, std::vector<std::string>& problems);

 private:
  void keep_current(const std::string& directory_prefix);

  std::vector<ClosingFigures> done_;
  bool started_ = false;
  ClosingFigures current_;
};

// Starts both files afresh for a closing: its cash and full amount, each as
// the first and only line. A run starts them through RunTotals, which first
// keeps what the previous closing fed.
void start(const std::string& directory_prefix, Value cash_amount, Value full_amount);
void append_cash(const std::string& directory_prefix, Value amount);
void append_full(const std::string& directory_prefix, Value amount);

// Writes the buffered lines into the files. Throws std::runtime_error naming
// a file it cannot write.
void flush_files();

}  // namespace pc::scratch
