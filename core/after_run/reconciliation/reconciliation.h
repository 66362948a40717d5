// The checks at the end of every conversion run. They only report; they
// change no output file.
//
// The sum check compares each closing's cash and full total, as the closing
// states them, with the sums of its cash payments and of its receipts, to the
// cent: verdicts on the console and in sum_check.log. The business-case
// cross-check compares each business case's turnover with the receipts'
// lines of the same cash register, Z number, VAT key and business case:
// console only. Two business cases on one VAT key (a sale and the deposit on
// it) are told apart by the business case their lines name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileset/output_files.h"
#include "records/scratch_totals.h"
#include "report/run_result.h"

namespace pc {

inline constexpr const char* kSumCheckFile = "sum_check.log";

// The sum check's lines for the closings of a run, in order (a two-line
// verdict is one entry holding a line feed). With several closings each
// pair of verdicts is headed by the closing it belongs to.
std::vector<std::string> sum_check_lines(const std::vector<scratch::ClosingFigures>& closings);

// Prints the sum check and writes it to sum_check.log in the directory.
// Gives the number of verdicts that differ or cannot be checked.
std::size_t sum_check(const std::string& directory_prefix, const std::vector<scratch::ClosingFigures>& closings);

// What the cross-check reads of businesscases.csv, transactions.csv,
// lines.csv and lines_vat.csv, taken from their rows as the run writes them,
// so the cross-check need not read the files back. A row in quotes is read
// as the files are read; a row that lacks a cell the cross-check reads makes
// the tally unusable and the files are read, as does a receipt id given
// twice in a way that would change which rows count or their order (the
// tally keeps a receipt numbered by a count exactly and any other only by a
// hash; see cross_check_tally.cpp).
class CrossCheckTally final : public RowObserver {
 public:
  CrossCheckTally();
  ~CrossCheckTally();
  // The row's cells from the ends its builder kept, where it stands bare.
  void row(const Record& record) override;
  // A row as its line: `bare`, split at ";", else read as the files are.
  void row(OutFile file, std::string_view line, bool bare);
  // False when the files are to be read instead.
  bool usable() const;

  struct Figures;
  const Figures& figures() const { return *figures_; }

 private:
  // Tallies a row of one of the four files by its first `count` cells.
  void take(OutFile file, const std::string_view* cells, std::size_t count);
  void give_up();

  bool usable_ = true;
  std::unique_ptr<Figures> figures_;
  std::string key_;
  std::vector<std::string> quoted_cells_;
};

// Reads businesscases.csv, transactions.csv, lines.csv and lines_vat.csv
// from the directory (or, with a usable `tally` of the run that wrote them,
// takes their cells from it) and prints one line per business-case row.
// Gives each row's result; when the tables cannot be read at all, nothing,
// with the reason in `skipped`.
std::vector<BusinessCaseCheck> cross_check_business_cases(const std::string& directory_prefix, std::string& skipped,
                                                          const CrossCheckTally* tally = nullptr);

// The end of a run: takes every closing's figures from the scratch totals
// (deleting the files), then the sum check and the cross-check.
Verdicts reconcile(const std::string& directory_prefix, scratch::RunTotals& totals,
                   const CrossCheckTally* tally = nullptr);

}  // namespace pc
