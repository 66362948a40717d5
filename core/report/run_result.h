// How a run ends, as the front ends receive it from the conversion and from
// the subsetting, and the version that names the program in what a run
// hands over.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileset/export_folder.h"
#include "fileset/file_table.h"
#include "fileset/profile.h"
#include "report/left_out.h"

namespace pc {

inline constexpr const char* kProgramVersion = PC_VERSION;

// One comparison of the reconciliation in figures, for a reader that is
// not a person (the run report).
struct Comparison {
  enum class State { match, difference, not_checkable };
  State state = State::match;
  // Rounded to the cent: the parts minus the total (sum check), the stated
  // turnover minus the receipts (cross-check). 0 unless state is difference.
  long long difference_cents = 0;
  std::string problem;  // why it cannot be checked
};

// The sum check of one closing: cash payments against the cash amount,
// receipts against the full amount.
struct ClosingSums {
  std::string z_kasse_id;
  std::string z_nr;
  Comparison cash;
  Comparison full;
};

// The cross-check of one business-case row: its turnover against the
// receipts' lines of the same cash register, Z number, VAT key and business
// case (as far as the lines tell it).
struct BusinessCaseCheck {
  std::string z_kasse_id;  // the cells of businesscases.csv
  std::string z_nr;
  std::string ust_schluessel;
  Comparison result;
};

// What the reconciliation at the end of a conversion found.
struct Verdicts {
  std::vector<std::string> sum_check;             // the sum check's lines, as printed and logged
  std::size_t sum_differences = 0;                // sum-check verdicts that differ or cannot be checked
  std::size_t cross_differences = 0;              // business cases that do not add up or cannot be checked
  std::vector<ClosingSums> closings;              // every closing that fed the sum check, in document order
  std::vector<BusinessCaseCheck> business_cases;  // in the order of businesscases.csv
  std::string cross_check_skipped;                // why the cross-check could not read its tables; empty when it ran
  bool all_match() const { return sum_differences == 0 && cross_differences == 0; }
};

// One document of a conversion: the closing it holds and what became of it.
struct ClosingOutcome {
  std::string path;
  std::string z_kasse_id;  // empty when the closing values could not be read
  std::string z_nr;
  std::string z_erstellung;
  std::string z_buchungstag;
  std::array<std::size_t, kOutFileCount> rows{};  // rows written per file, in the order of OutFile
  std::vector<LeftOutItem> left_out;
  std::optional<ClosingSums> sums;  // absent when the closing never reached the sum check
};

// The result pair: a success flag and a message, with the folder the run
// wrote into so that no caller has to work it out again.
struct RunResult {
  bool ok = false;
  std::string message;
  // The conversion's output directory or the subsetting's sub-folder, without
  // a "/" at the end; empty when the run failed before it had one.
  std::string directory{};
  // Closings of which the conversion left something out (the subsetting
  // leaves nothing out).
  std::vector<ClosingLeftOut> left_out{};
  std::vector<ClosingOutcome> closings{};  // every document of the conversion, in order
  Verdicts verdicts{};                     // the conversion's reconciliation
  // Conditions that once ended the process at once; the run went on past
  // them, and the command line ends with exit status 2 (see LeftOutTally).
  std::vector<std::string> stop_conditions{};
  // The output folder's lock: held while the caller subsets and checks the
  // files, released when the last copy of the result goes.
  std::shared_ptr<const FolderLock> lock{};
  // The conversion was stopped on request before its end (ok is false).
  bool cancelled = false;
  // The lines the output check counts in each of the twenty files, tallied
  // as the conversion wrote them; absent for a file that must be read to be
  // counted (and for a subsetting).
  std::array<std::optional<std::size_t>, kOutFileCount> counted_lines{};
  // Classic: what the input held that the classic form has no place for.
  ClassicUnwrittenCounts classic_unwritten{};
  // The form the conversion wrote, for the checks after it.
  Profile profile = Profile::classic;
  // A subset that kept no closing: its files hold their header lines alone.
  bool empty_subset = false;
  // A run that was also its document's readability check (see
  // ConversionRequest::finish_check) found the document unreadable: why, in
  // the words the check before the run gives. Nothing was converted and the
  // output folder is as it was.
  std::optional<std::string> unreadable{};
};

}  // namespace pc
