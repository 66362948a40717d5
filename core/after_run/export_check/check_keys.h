// The export check across rows and files: keys given twice, rows whose
// closing, receipt, line, VAT key, signature module, agency or terminal the
// export does not hold, references between receipts, and the sums that must
// hold to the cent. The files are read once, in the order index.xml names
// them, which puts every file after the ones its rows point into; what is
// remembered is the keys and per-receipt figures, never the rows.
//
// A closing given twice is named once, on its second row in
// cashpointclosing.csv; its rows in the other files are not named again, nor
// are the rows of a receipt given twice.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "after_run/export_check/check_values.h"
#include "after_run/export_check/export_findings.h"
#include "fileset/file_table.h"

namespace pc::detail {

class CrossFileChecks {
 public:
  CrossFileChecks(bool strict, FindingSink& sink, ClassicSightings& sightings);
  ~CrossFileChecks();
  CrossFileChecks(const CrossFileChecks&) = delete;
  CrossFileChecks& operator=(const CrossFileChecks&) = delete;

  // Before the rows of a file whose header fits its columns.
  void begin_file(OutFile file, const std::vector<std::string>& header);
  void row(std::size_t line, const std::vector<std::string>& cells);
  // A file that could not be read to its end, or whose header did not fit:
  // nothing is judged missing from it, no sum that needs it is compared.
  void file_unusable(OutFile file);
  // After the last file: rows every closing and receipt needs, the sums,
  // the sequences.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc::detail
