// The export check of single values: each cell against its column's type
// (length in characters, German number form, decimals) and against what the
// format says its content must be: closed lists, dates and times, country
// and currency codes, mandatory fields with their conditions, placeholders
// where an id or a name must stand, control characters, whole numbers in
// range. A row is judged on its own; what needs other rows or files is the
// business of check_keys.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "after_run/export_check/export_findings.h"
#include "fileset/file_table.h"

namespace pc::detail {

// Properties of the default output seen while checking, given once per
// export as notes (the strict profile has none of them).
struct ClassicSightings {
  std::size_t grouped_numbers = 0;
  std::size_t price_types = 0;             // TYP "base" or "extra"
  std::size_t receipt_numbers_as_ids = 0;  // BON_NR equal to BON_ID
  std::size_t references_unresolved = 0;   // of type Transaktion, to a closing of the export
  std::size_t sequence_gaps = 0;           // in receipt ids and transaction numbers
};

// True when `header` is the file's columns; tse.csv may append the
// certificate's further columns, TSE_ZERTIFIKAT_III, _IV, ... in order.
bool header_fits(const OutFileSpec& spec, const std::vector<std::string>& header);

class ValueChecks {
 public:
  ValueChecks(const OutFileSpec& spec, const std::vector<std::string>& header, bool strict, FindingSink& sink,
              ClassicSightings& sightings);
  ~ValueChecks();
  ValueChecks(const ValueChecks&) = delete;
  ValueChecks& operator=(const ValueChecks&) = delete;

  void check(std::size_t line, const std::vector<std::string>& cells);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc::detail
