// The scratch totals files of the current closing: bar_check.log (cash) and
// full_check.log (all receipts), one number per line in its text form. The
// lines are buffered; they are in the files whenever the run could read them
// back, and when the process ends at once (the run flushes them on its way
// out).
//
// The files hold the current closing only. So that every closing of a run is
// reconciled, and not just the last, the run keeps what each closing's files
// held when the next closing starts them afresh. It keeps the same text in
// memory as it writes it and reads its figures from there, not back from the
// files.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "records/document_context.h"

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
  std::string z_nr;  // the closing key's text forms, naming the closing
  std::string z_kasse_id;
  FileTotals cash;  // bar_check.log: the cash amount, then each cash payment
  FileTotals full;  // full_check.log: the full amount, then each receipt
};

// Reads one scratch totals file back; `name` is the file's name in the
// directory. The problem texts are German, like the sum check's verdicts.
FileTotals read_totals(const std::string& directory_prefix, const char* name);
// The same reading of the text such a file holds.
FileTotals totals_of_text(std::string_view text, const char* name);

namespace detail {

// One scratch totals file of a run. A closing feeds one number per receipt,
// so the file stays open between its lines instead of being opened for
// every number, and the lines go through the stream's buffer (a write per
// line cost a tenth of a large conversion).
class TotalsAppender {
 public:
  explicit TotalsAppender(std::string path) : path_(std::move(path)) {}
  TotalsAppender(const TotalsAppender&) = delete;
  TotalsAppender& operator=(const TotalsAppender&) = delete;
  ~TotalsAppender() { close(); }

  // `afresh`: the file is emptied first. Throws std::runtime_error naming
  // the file when it cannot be written.
  void write(bool afresh, Value amount);
  void flush();
  void close();
  // What the file holds since it was last emptied.
  const std::string& text() const { return text_; }
  const std::string& path() const { return path_; }
  // Empties the file and writes `text` into it, for a closing that is
  // undone; with nothing to write, the file goes.
  void restore(std::string text);

 private:
  void open(bool afresh);
  std::string path_;
  std::FILE* f_ = nullptr;
  std::string line_;
  std::string text_;
};

}  // namespace detail

// The scratch totals of one run, in its output directory. The record groups
// feed them; the reconciliation takes what every closing fed at the end.
class RunTotals {
 public:
  // `name_suffix` (".part-XXXXXX") puts both files under temporary names
  // beside their own, for a run that leaves its folder as it was until its
  // document is known readable; a later run removes them if this one is
  // killed.
  explicit RunTotals(const std::string& directory_prefix, const std::string& name_suffix = {});

  // Keeps what the previous closing of the run fed, then starts both files
  // afresh for this closing: its cash and full amount, each as the first
  // and only line. Throws std::runtime_error naming a file it cannot write.
  void start(const DocumentContext& ctx);
  void append_cash(Value amount);  // bar_check.log: a cash payment
  void append_full(Value amount);  // full_check.log: a receipt

  // Writes the buffered lines into the files. Throws std::runtime_error
  // naming a file it cannot write.
  void flush();

  // Undoes the closing started last, as if it had never been started: the
  // files hold what the closing before it fed (and are gone when there was
  // none). For a document that turns out unreadable.
  void drop_current();

  // Keeps what the last closing fed, deletes both files and gives every
  // closing that was started, in document order. Empty when none was.
  // `problems` receives a description for each file that cannot be deleted.
  // Throws std::runtime_error naming a file whose lines cannot be written.
  std::vector<ClosingFigures> finish(std::vector<std::string>& problems);

 private:
  void keep_current();

  detail::TotalsAppender cash_;
  detail::TotalsAppender full_;
  std::vector<ClosingFigures> done_;
  bool started_ = false;
  ClosingFigures current_;
  // The texts of the closing before the current one, to go back to.
  std::string previous_cash_;
  std::string previous_full_;
};

}  // namespace pc::scratch
