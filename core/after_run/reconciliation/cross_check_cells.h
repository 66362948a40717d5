// What the business-case cross-check's two ways to its cells share: the
// columns it reads, the keys it compares by, and the sums of the VAT rows
// that both give the comparison. The tally takes the cells from the rows as
// the run writes them (cross_check_tally.cpp); the read-back reads the four
// files when the tally cannot be trusted (cross_check_read_back.cpp). Both
// must give the same figures to the last bit, so what makes a key or an
// amount of a cell stands here once.
#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/reconciliation/reconciliation.h"
#include "fileset/field_format.h"
#include "fileset/file_columns.h"
#include "json/text_form.h"

namespace pc::detail::cross_check {

// The columns the cross-check reads, in the files it reads them of.
constexpr OutFile kCases = OutFile::businesscases, kReceipts = OutFile::transactions, kLines = OutFile::lines,
                  kLinesVat = OutFile::lines_vat;
constexpr ColumnHandle kKasse = column_in("Z_KASSE_ID", {kCases, kReceipts, kLines, kLinesVat});
constexpr ColumnHandle kZNr = column_in("Z_NR", {kCases, kReceipts, kLines, kLinesVat});
constexpr ColumnHandle kBonId = column_in("BON_ID", {kReceipts, kLines, kLinesVat});
constexpr ColumnHandle kBonTyp = column_in("BON_TYP", {kReceipts});
constexpr ColumnHandle kPosZeile = column_in("POS_ZEILE", {kLines, kLinesVat});
constexpr ColumnHandle kCaseType = column_in("GV_TYP", {kCases, kLines});
constexpr ColumnHandle kCaseName = column_in("GV_NAME", {kCases, kLines});
constexpr ColumnHandle kAgency = column_in("AGENTUR_ID", {kCases, kLines});
constexpr ColumnHandle kVatKey = column_in("UST_SCHLUESSEL", {kCases, kLinesVat});
constexpr ColumnHandle kCaseBrutto = column_in("Z_UMS_BRUTTO", {kCases});
constexpr ColumnHandle kLineBrutto = column_in("POS_BRUTTO", {kLinesVat});

// A key cell compared as a number where it reads as one (5 and 5.0 meet),
// else as text.
inline std::string key_of(std::string_view cell) {
  double d = 0.0;
  if (parse_decimal(cell, d) && std::isfinite(d)) return "n" + text_form(d + 0.0);
  return "t" + std::string(cell);
}

constexpr char kKeySeparator = '\x1f';

// Appends the parts to `out`, separated, so that a caller reusing one text
// allocates nothing for a key it has seen.
inline void append_key(std::string& out, std::initializer_list<std::string_view> parts) {
  bool first = true;
  for (auto part : parts) {
    if (!first) out.push_back(kKeySeparator);
    out.append(part);
    first = false;
  }
}

inline std::string join_key(std::initializer_list<std::string_view> parts) {
  std::string key;
  append_key(key, parts);
  return key;
}

// The cash register, Z number and VAT key, compared by value.
inline std::string closing_and_key(std::string_view kasse, std::string_view z_nr, std::string_view ust) {
  return key_of(kasse) + kKeySeparator + key_of(z_nr) + kKeySeparator + key_of(ust);
}

// A business case as a row of businesscases.csv or a line of lines.csv
// names it.
struct CaseName {
  std::string type;    // GV_TYP
  std::string name;    // GV_NAME
  std::string agency;  // AGENTUR_ID
};

struct BusinessCase {
  std::string z_kasse_id;
  std::string z_nr;
  std::string ust;
  std::string brutto;
  CaseName names;
};

// POS_BRUTTO of the Beleg lines of one cash register, Z number and VAT key
// whose lines name one business case; `known` is false for lines without a
// row in lines.csv, whose business case is not known.
struct LineSum {
  std::string closing_key;  // closing_and_key
  bool known = false;
  CaseName names;
  double sum = 0.0;
  std::string problem;  // the first cell that could not be read
  std::size_t problem_line = 0;
};
using LineSums = std::map<std::string, LineSum>;

inline LineSum new_line_sum(const std::string& closing_key, const CaseName* names) {
  LineSum sum;
  sum.closing_key = closing_key;
  sum.known = names != nullptr;
  if (names) sum.names = *names;
  return sum;
}

inline std::string line_sum_key(const std::string& closing_key, const CaseName* names) {
  if (!names) return closing_key + kKeySeparator + "?";
  return closing_key + kKeySeparator + "=" + names->type + kKeySeparator + names->name + kKeySeparator + names->agency;
}

// convert_and_sum of one cell, without a list around it.
inline double cell_amount(std::string_view cell) {
  double sum = 0.0;
  // An empty cell stands for a value that was never written.
  if (cell.find_first_not_of(" \t") == std::string_view::npos) return sum;
  const double d = convert2float(cell);
  if (std::isnan(d)) return sum;
  sum += d;
  return sum;
}

inline std::string vat_cell_problem(std::string_view cell, std::size_t line) {
  return "POS_BRUTTO \"" + std::string(cell) + "\" on line " + std::to_string(line) + " of " +
         std::string(spec_of(OutFile::lines_vat).name) + " is not an amount";
}

// The cells of the four tables the cross-check needs, read from the files.
// Throws CsvError.
void read_tables(const std::string& directory_prefix, std::vector<BusinessCase>& cases, LineSums& sums);

// The same cells as read_tables gives, from a usable tally.
void tables_of_tally(const CrossCheckTally::Figures& f, std::vector<BusinessCase>& cases, LineSums& sums);

}  // namespace pc::detail::cross_check
