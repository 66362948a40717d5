// The state the export check across files keeps while it reads the files
// one after the other, shared by its phases: the rows of closings
// (check_keys.cpp), the rows of receipts and lines (check_receipt_rows.cpp)
// and what is judged after the last file (check_sums.cpp). What is kept is
// the keys and per-receipt figures, never the rows; the columns are read
// through handles of the file table, so a column a phase reads is there.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "after_run/export_check/check_keys.h"
#include "after_run/export_check/check_sequences.h"
#include "fileset/file_columns.h"
#include "fileset/vat_keys.h"

namespace pc::detail {

namespace cross_file {

inline constexpr char kJoin = '\x1f';  // between the parts of a key; no cell of ours holds it

// The columns the checks across files read, each in the files it is read
// from; a column missing from one of them does not compile.
inline constexpr ColumnHandle BON_ID = column_anywhere("BON_ID");
inline constexpr ColumnHandle POS_ZEILE = column_anywhere("POS_ZEILE");
inline constexpr ColumnHandle Z_START_ID = column_in("Z_START_ID", {OutFile::cashpointclosing});
inline constexpr ColumnHandle Z_ENDE_ID = column_in("Z_ENDE_ID", {OutFile::cashpointclosing});
inline constexpr ColumnHandle Z_SE_ZAHLUNGEN = column_in("Z_SE_ZAHLUNGEN", {OutFile::cashpointclosing});
inline constexpr ColumnHandle Z_SE_BARZAHLUNGEN = column_in("Z_SE_BARZAHLUNGEN", {OutFile::cashpointclosing});
inline constexpr ColumnHandle Z_BUCHUNGSTAG = column_in("Z_BUCHUNGSTAG", {OutFile::cashpointclosing});
inline constexpr ColumnHandle KASSE_BASISWAEH_CODE = column_in("KASSE_BASISWAEH_CODE", {OutFile::cashregister});
inline constexpr ColumnHandle TERMINAL_ID = column_in("TERMINAL_ID", {OutFile::slaves, OutFile::transactions});
inline constexpr ColumnHandle AGENTUR_ID =
    column_in("AGENTUR_ID", {OutFile::pa, OutFile::businesscases, OutFile::lines});
inline constexpr ColumnHandle TSE_ID = column_in("TSE_ID", {OutFile::tse, OutFile::transactions_tse});
inline constexpr ColumnHandle TSE_SERIAL = column_in("TSE_SERIAL", {OutFile::tse});
inline constexpr ColumnHandle UST_SCHLUESSEL = column_in(
    "UST_SCHLUESSEL",
    {OutFile::vat, OutFile::businesscases, OutFile::transactions_vat, OutFile::lines_vat, OutFile::itemamounts});
inline constexpr ColumnHandle UST_SATZ = column_in("UST_SATZ", {OutFile::vat});
inline constexpr ColumnHandle GV_TYP = column_in("GV_TYP", {OutFile::businesscases, OutFile::lines});
inline constexpr ColumnHandle GV_NAME = column_in("GV_NAME", {OutFile::businesscases, OutFile::lines});
inline constexpr ColumnHandle Z_UMS_BRUTTO = column_in("Z_UMS_BRUTTO", {OutFile::businesscases});
inline constexpr ColumnHandle Z_UMS_NETTO = column_in("Z_UMS_NETTO", {OutFile::businesscases});
inline constexpr ColumnHandle Z_UST = column_in("Z_UST", {OutFile::businesscases});
inline constexpr ColumnHandle ZAHLART_TYP = column_in("ZAHLART_TYP", {OutFile::payment, OutFile::datapayment});
inline constexpr ColumnHandle ZAHLART_NAME = column_in("ZAHLART_NAME", {OutFile::payment, OutFile::datapayment});
inline constexpr ColumnHandle Z_ZAHLART_BETRAG = column_in("Z_ZAHLART_BETRAG", {OutFile::payment});
inline constexpr ColumnHandle ZAHLART_WAEH = column_in("ZAHLART_WAEH", {OutFile::cash_per_currency});
inline constexpr ColumnHandle ZAHLART_BETRAG_WAEH = column_in("ZAHLART_BETRAG_WAEH", {OutFile::cash_per_currency});
inline constexpr ColumnHandle BON_NR = column_in("BON_NR", {OutFile::transactions});
inline constexpr ColumnHandle BON_TYP = column_in("BON_TYP", {OutFile::transactions});
inline constexpr ColumnHandle BON_STORNO = column_in("BON_STORNO", {OutFile::transactions});
inline constexpr ColumnHandle UMS_BRUTTO = column_in("UMS_BRUTTO", {OutFile::transactions});
inline constexpr ColumnHandle ZAHLWAEH_CODE = column_in("ZAHLWAEH_CODE", {OutFile::datapayment});
inline constexpr ColumnHandle ZAHLWAEH_BETRAG = column_in("ZAHLWAEH_BETRAG", {OutFile::datapayment});
inline constexpr ColumnHandle BASISWAEH_BETRAG = column_in("BASISWAEH_BETRAG", {OutFile::datapayment});
inline constexpr ColumnHandle POS_TERMINAL_ID = column_in("POS_TERMINAL_ID", {OutFile::lines});
inline constexpr ColumnHandle P_STORNO = column_in("P_STORNO", {OutFile::lines});
inline constexpr ColumnHandle ZI_UST_SCHLUESSEL = column_in("ZI_UST_SCHLUESSEL", {OutFile::subitems});
inline constexpr ColumnHandle TSE_TANR = column_in("TSE_TANR", {OutFile::transactions_tse});
inline constexpr ColumnHandle TSE_TA_SIGZ = column_in("TSE_TA_SIGZ", {OutFile::transactions_tse});
inline constexpr ColumnHandle BON_BRUTTO = column_in("BON_BRUTTO", {OutFile::transactions_vat});
inline constexpr ColumnHandle POS_BRUTTO = column_in("POS_BRUTTO", {OutFile::lines_vat});
inline constexpr ColumnHandle POS_NETTO = column_in("POS_NETTO", {OutFile::lines_vat});
inline constexpr ColumnHandle POS_UST = column_in("POS_UST", {OutFile::lines_vat});
inline constexpr ColumnHandle REF_TYP = column_in("REF_TYP", {OutFile::references});
inline constexpr ColumnHandle REF_Z_KASSE_ID = column_in("REF_Z_KASSE_ID", {OutFile::references});
inline constexpr ColumnHandle REF_Z_NR = column_in("REF_Z_NR", {OutFile::references});
inline constexpr ColumnHandle REF_BON_ID = column_in("REF_BON_ID", {OutFile::references});

inline constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// Brutto, netto, VAT (or one amount in the first place), in
// hundred-thousandths, with the line of the file row that gave them.
struct Figures {
  std::array<std::int64_t, 3> amount{};
  std::size_t line = 0;
  bool valid = true;
};
using FigureMap = std::map<std::string, Figures>;

// A rate of vat.csv: in hundred-thousandths of a percent, and as written.
struct VatRate {
  std::int64_t units = 0;
  std::string text;
};

struct Closing {
  std::string key;    // the closing key, joined
  std::string shown;  // Z_KASSE_ID / Z_ERSTELLUNG / Z_NR
  std::string register_id;
  std::string z_text;
  std::optional<long long> z_nr;
  std::size_t line = 0;
  bool duplicated = false;
  std::string start_id;
  std::string end_id;
  std::optional<std::int64_t> se_total;
  std::optional<std::int64_t> se_cash;
  std::string base_currency;
  bool receipt_given_twice = false;  // its sums cannot be compared then
  std::optional<CalendarDay> day;    // the business day, else the day of Z_ERSTELLUNG
  std::set<std::string> vat_keys;
  std::map<std::string, VatRate> vat_rates;  // the rates vat.csv states, by key
  std::set<std::string> historic_keys_named;
  std::set<std::string> terminals;
  std::set<std::string> agencies;
  std::map<std::string, std::size_t> modules;             // TSE_ID to module
  std::set<OutFile> rows_in;                              // the files every closing needs, where it has a row
  std::unordered_map<std::string, std::size_t> receipts;  // by BON_ID
  std::unordered_set<std::string> receipt_numbers;        // BON_NR
  // Business cases by GV_TYP, AGENTUR_ID and UST_SCHLUESSEL, then by GV_NAME.
  std::map<std::string, FigureMap> cases_file, cases_receipts;
  std::set<std::string> lines_without_name;    // of those groups, where a Beleg line names none
  FigureMap payments_file, payments_receipts;  // by ZAHLART_TYP, ZAHLART_NAME
  FigureMap cash_file, cash_receipts;          // by currency
};

struct KeyAmounts {
  std::string key;
  std::int64_t receipt = 0;  // BON_BRUTTO
  std::int64_t lines = 0;    // the lines' POS_BRUTTO
  bool in_receipt = false;
};

// A receipt's line, with the VAT keys of its rows in lines_vat.csv. A
// receipt has a handful of lines: a list searched from the end finds them
// faster than a table of all lines of the export.
struct Line {
  std::string position;           // POS_ZEILE
  std::size_t business_case = 0;  // GV_TYP, AGENTUR_ID and GV_NAME, interned
  std::vector<std::string> vat_keys;
  std::size_t row = 0;     // its line in lines.csv
  bool voided = false;     // P_STORNO 1
  std::int64_t gross = 0;  // POS_BRUTTO over its VAT rows
};

struct Receipt {
  std::size_t closing = 0;
  std::size_t line = 0;
  std::string id;
  bool beleg = false;
  bool cancelling = false;  // BON_STORNO 1: its lines negate another receipt's
  bool duplicated = false;
  std::optional<std::int64_t> total;
  std::int64_t payments = 0;
  bool paid = false;
  std::int64_t vat = 0;
  bool has_vat_rows = false;
  std::vector<KeyAmounts> keys;
  bool has_line_vat = false;
  bool figures_valid = true;
  std::set<OutFile> rows_in;  // lines and payments
  bool is_signed = false;
  std::vector<Line> lines;
};

inline constexpr OutFile kClosingFiles[] = {OutFile::cashpointclosing, OutFile::location, OutFile::cashregister,
                                            OutFile::vat};
inline constexpr OutFile kReceiptFiles[] = {OutFile::lines, OutFile::datapayment};

inline std::optional<long long> whole_number(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string key;
  bool first = true;
  for (auto part : parts) {
    if (!first) key += kJoin;
    key += part;
    first = false;
  }
  return key;
}

inline std::string shown(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == kJoin) out += " / ";
    else out.push_back(c);
  }
  return out;
}

inline std::string agency_or_own(std::string_view agency) { return agency.empty() ? "0" : std::string(agency); }

}  // namespace cross_file

using namespace cross_file;

struct CrossFileChecks::Impl {
  bool strict;
  FindingSink& sink;
  ClassicSightings& sightings;

  OutFile file = OutFile::cashpointclosing;
  std::string file_name;
  std::set<OutFile> unusable;

  std::vector<Closing> closings;
  std::unordered_map<std::string, std::size_t> closing_index;  // by the closing key
  std::unordered_map<std::string, std::size_t> closing_by_z;   // by register and Z number
  std::vector<Receipt> receipts;
  // The rows of one closing, and of one receipt, stand together in every
  // file: the last ones found are tried first.
  std::array<std::string, kClosingKeyWidth> last_closing_cells;
  std::size_t last_closing = kAbsent;
  std::string last_receipt_id;
  std::size_t last_receipt = kAbsent;
  struct BusinessCaseOfLine {
    std::string group;  // GV_TYP and AGENTUR_ID
    std::string name;   // GV_NAME
  };
  std::unordered_map<std::string, std::size_t> business_cases;  // interned
  std::vector<BusinessCaseOfLine> business_case_names;
  std::unordered_map<std::string, std::size_t> row_keys;  // this file's keys, with their line
  std::set<std::string> named_unknown;                    // closings and receipts named in this file
  std::unordered_map<std::string, std::size_t> module_index;
  SequenceInput sequences;

  Impl(bool strict_profile, FindingSink& findings, ClassicSightings& seen)
      : strict(strict_profile), sink(findings), sightings(seen) {}

  // A handle read in a file it was not made for is a fault of the check,
  // not of the export: it stops the check rather than read nothing.
  std::string_view get(const std::vector<std::string>& cells, const ColumnHandle& column) const {
    if (!column.in(file)) throw std::logic_error(std::string(column.name) + " is not read from " + file_name);
    const std::size_t at = column.at(file);
    return at < cells.size() ? std::string_view(cells[at]) : std::string_view();
  }

  std::optional<std::int64_t> amount(const std::vector<std::string>& cells, const ColumnHandle& column) const {
    return amount_units(get(cells, column));
  }

  void add(Rule rule, std::size_t line, std::string_view column, std::string_view value, std::string problem) {
    sink.add(rule, file_name, line, column, value, std::move(problem));
  }

  // --- reading the files of closings (check_keys.cpp) --------------
  // True when the key is new in this file; names it otherwise.
  bool unique(std::size_t line, const std::string& key);
  bool same_closing_as_last(const std::vector<std::string>& cells) const;
  void begin_file(OutFile id, const std::vector<std::string>& header);
  void row(std::size_t line, const std::vector<std::string>& cells);
  void dispatch(std::size_t line, const std::vector<std::string>& cells, std::size_t closing_number,
                const std::string& key);
  void closing_row(std::size_t line, const std::vector<std::string>& cells, const std::string& key);
  void master_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key);
  void terminal_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key);
  void agency_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key);
  void module_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key);
  void vat_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key);
  // A closing without any VAT row is named as such once (closing-rows).
  void known_vat_key(std::size_t line, Closing& closing, std::string_view column, std::string_view key);
  // A historic key holds a rate that was the current one until the day the
  // key came in; a closing before that day had the rate under its current
  // key. Named once per closing and key, on the first row that uses it
  // (vat.csv's, as a rule).
  void historic_key(std::size_t line, Closing& closing, std::string_view column, std::string_view key);
  static std::string day_text(CalendarDay day);
  void known_agency(std::size_t line, const Closing& closing, std::string_view agency);
  // The register itself is a terminal too.
  void known_terminal(std::size_t line, const Closing& closing, std::string_view column, std::string_view terminal);
  void business_case_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                         const std::string& key);
  static void add_figures(Figures& figures, std::array<std::optional<std::int64_t>, 3> amounts);
  void payment_type_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                        const std::string& key);
  void currency_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key);

  // --- reading the files of receipts and lines (check_receipt_rows.cpp) ---
  void receipt_row(std::size_t line, const std::vector<std::string>& cells, std::size_t closing);
  void check_range(std::size_t line, const Closing& closing, const std::string& id);
  // A row of a receipt's file: its receipt must be in transactions.csv.
  void receipt_level_row(std::size_t line, const std::vector<std::string>& cells, std::size_t closing);
  void on_receipt(std::size_t line, const std::vector<std::string>& cells, std::size_t closing);
  void payment_row(const std::vector<std::string>& cells, Receipt& receipt, Closing& closing);
  static Line* find_line(Receipt& receipt, std::string_view position);
  void line_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt, const Closing& closing);
  void signature_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt,
                     std::size_t receipt_number, const Closing& closing);
  KeyAmounts& key_amounts(Receipt& receipt, std::string_view key);
  void receipt_vat_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt, Closing& closing);
  // Rows of one line: VAT, price finding, sub-items (and references to a line).
  Line* known_line(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt);
  void line_level_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt, Closing& closing);
  // gross x rate / (100 + rate), within a cent: a register that rounds each
  // line's VAT stays within half a cent. Compared as whole numbers, so no
  // amount is rounded on the way. A line whose net and VAT were derived from
  // its gross is judged the same way: derived at the rate vat.csv states, it
  // passes.
  void line_vat_at_rate(std::size_t line, const std::vector<std::string>& cells, const Closing& closing,
                        std::string_view key, std::optional<std::int64_t> gross);
  void reference_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt);

  // --- after the last file (check_sums.cpp) ------------------------
  void finish();
  void rows_every_closing_needs();
  void rows_every_receipt_needs();
  // Only receipts of type Beleg must balance: the others record what was
  // not sold (training, orders, cancelled receipts).
  void receipt_sums();
  // A void is booked as a line of its own with the amount taken back, so a
  // line marked voided that adds to a booked receipt charges for what was
  // taken back. A receipt that cancels another negates every line of it, a
  // void's too, so its voided lines may well be positive. Where the
  // receipt's lines of the line's VAT keys do not reproduce its VAT rows,
  // sum-line-vat names the receipt already, and the voided amount may well be
  // what its total leaves out.
  void voided_lines();
  bool counted_in_receipt(const Receipt& receipt, const Line& line) const;
  // Per name where every Beleg line of a type, agency and VAT key names its
  // business case; summed over the names where one does not (a register
  // that names its business cases in the cash statement only).
  FigureMap business_case_figures(const Closing& closing, const std::map<std::string, FigureMap>& side) const;
  // GV_TYP / GV_NAME / AGENTUR_ID / UST_SCHLUESSEL, the order of the file's key.
  static std::string with_name(const std::string& group, const std::string& name);
  // Only the first `amounts` figures are compared: a business case's net and
  // VAT are computed from its gross total, the lines' from each line's, so
  // they differ by rounding where the gross agrees to the cent.
  void compare(Rule rule, OutFile where, const Closing& closing, const FigureMap& file_figures,
               const FigureMap& receipt_figures, std::size_t amounts, std::string_view column);
  void closing_sums();
  void closing_payments(const Closing& closing);
};

}  // namespace pc::detail
