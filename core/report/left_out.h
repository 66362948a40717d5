// What a run leaves out of the twenty files, closing by closing. Every
// record the conversion cannot write is named where it happens; this keeps
// the count, so that a run which lost data never ends looking clean: the
// console ends with a block naming what is missing, and the export check
// counts it as findings.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pc {

enum class LeftOutKind {
  document,  // a document, or the rest of one
  receipt,   // a receipt, or the rest of one
  line,      // a line of a receipt without its lines.csv row
  entry,     // one row of a file (a VAT row, a payment, a reference, ...)
  order,     // a receipt left out on purpose as an order (not a fault)
};

struct LeftOutItem {
  LeftOutKind kind;
  std::string file;   // the output file the rows were due in; empty for a whole document or receipt
  std::string where;  // receipt id, "receipt id/line id", or the entry's place in the closing
  std::string reason;
};

// What the input holds and the classic form has no place for; the strict
// form writes it. Counted for the export check's notes, not a fault.
// (A line of a business-case type the classic lines.csv has no row for is
// a left-out line, not a note: the input's figures would be missing.)
enum class ClassicUnwritten {
  customer,     // a receipt's buyer: KUNDE_* stay empty
  agency,       // a line sold for a purchaser agency: AGENTUR_ID stays empty
  tse_failure,  // a receipt whose signature module failed: no transactions_tse.csv row
};
inline constexpr std::size_t kClassicUnwrittenKinds = 3;
using ClassicUnwrittenCounts = std::array<std::size_t, kClassicUnwrittenKinds>;

// One closing, named by its closing key; a document whose closing key could
// not be read is named by its path instead.
struct ClosingLeftOut {
  std::string z_kasse_id;
  std::string z_nr;
  std::string path;
  std::vector<LeftOutItem> items;
};

// The run's tally. The run starts a closing for every document it reads;
// the record groups add what they leave out.
class LeftOutTally {
 public:
  void start_closing(std::string path);
  void name_closing(std::string z_kasse_id, std::string z_nr);
  void add(LeftOutKind kind, std::string file, std::string where, std::string reason);

  // A condition that once ended the process at once (a head reference the
  // run cannot resolve or read, a VAT key it cannot use). The run now goes
  // on past it; the command line ends with exit status 2 all the same, so
  // callers still learn of it.
  void note_stop_condition(std::string what) { stop_conditions_.push_back(std::move(what)); }
  const std::vector<std::string>& stop_conditions() const { return stop_conditions_; }

  void count_unwritten(ClassicUnwritten what) { ++unwritten_[static_cast<std::size_t>(what)]; }
  const ClassicUnwrittenCounts& unwritten() const { return unwritten_; }

  // Closings with something left out, in document order.
  std::vector<ClosingLeftOut> closings() const;
  // Every closing started, with or without something left out.
  const std::vector<ClosingLeftOut>& all_closings() const { return closings_; }

 private:
  std::vector<ClosingLeftOut> closings_;
  std::vector<std::string> stop_conditions_;
  ClassicUnwrittenCounts unwritten_{};
};

// Everything left out that is a fault (orders left out on purpose are not).
std::size_t left_out_faults(const std::vector<ClosingLeftOut>& closings);

// Whether a document, or the rest of one, was left out: the run then did
// not convert all it was given, and the command line ends with exit status 1.
bool documents_left_out(const std::vector<ClosingLeftOut>& closings);

// "document", "receipt", "line", "entry", "order": the word the completion
// marker and the receiver's check name a kind by.
const char* left_out_kind_name(LeftOutKind kind);

// The console block after the verdicts: per closing with anything left out
// one line ("Left out in closing 412 of register K1: 1 receipt (58305: head
// lacks 'user'), 1 line (58301/1: no text)"), then a total line. Empty when
// nothing but orders was left out, so the output of a clean run stays as it
// was.
// The reasons stay as the conversion names them.
std::vector<std::string> left_out_lines(const std::vector<ClosingLeftOut>& closings, bool german = false);

}  // namespace pc
