/*
 * Checks the exported CSV files against each other while their rows stream through once, and
 * compares sums when the last file is done. begin_file maps the columns of a file, row finds the
 * closing and, where needed, the receipt a row belongs to and hands it to the handler for that
 * file, and finish runs the checks that need everything. The handlers share the closings and
 * receipts collected so far, so order matters: cashpointclosing.csv comes first, the files that
 * define terminals, agencies, modules and VAT keys come before the rows naming them,
 * transactions.csv before the files of receipt rows, and lines.csv before the rows of single
 * lines.
 */
#include "after_run/check_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "after_run/check_sequences.h"
#include "fileset/vat_keys.h"

namespace pc::detail {

namespace {

constexpr char kJoin = '\x1f';  // between the parts of a key; no cell of ours holds it

// The columns the checks across files read, by name; their positions are
// looked up once per file.
enum Field : std::size_t {
  BON_ID,
  POS_ZEILE,
  Z_START_ID,
  Z_ENDE_ID,
  Z_SE_ZAHLUNGEN,
  Z_SE_BARZAHLUNGEN,
  KASSE_BASISWAEH_CODE,
  TERMINAL_ID,
  AGENTUR_ID,
  TSE_ID,
  TSE_SERIAL,
  UST_SCHLUESSEL,
  GV_TYP,
  GV_NAME,
  Z_UMS_BRUTTO,
  Z_UMS_NETTO,
  Z_UST,
  ZAHLART_TYP,
  ZAHLART_NAME,
  Z_ZAHLART_BETRAG,
  ZAHLART_WAEH,
  ZAHLART_BETRAG_WAEH,
  BON_NR,
  BON_TYP,
  UMS_BRUTTO,
  ZAHLWAEH_CODE,
  ZAHLWAEH_BETRAG,
  BASISWAEH_BETRAG,
  POS_TERMINAL_ID,
  ZI_UST_SCHLUESSEL,
  TSE_TANR,
  TSE_TA_SIGZ,
  BON_BRUTTO,
  POS_BRUTTO,
  POS_NETTO,
  POS_UST,
  REF_TYP,
  REF_Z_KASSE_ID,
  REF_Z_NR,
  REF_BON_ID,
  Z_BUCHUNGSTAG,
  UST_SATZ,
  P_STORNO,
  BON_STORNO,
  kFieldCount
};

// Must keep the order of Field, because begin_file pairs name and enumerator by index. A name too
// many does not compile, but one too few does: the entries at the end are then empty.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {"BON_ID",
                                                                   "POS_ZEILE",
                                                                   "Z_START_ID",
                                                                   "Z_ENDE_ID",
                                                                   "Z_SE_ZAHLUNGEN",
                                                                   "Z_SE_BARZAHLUNGEN",
                                                                   "KASSE_BASISWAEH_CODE",
                                                                   "TERMINAL_ID",
                                                                   "AGENTUR_ID",
                                                                   "TSE_ID",
                                                                   "TSE_SERIAL",
                                                                   "UST_SCHLUESSEL",
                                                                   "GV_TYP",
                                                                   "GV_NAME",
                                                                   "Z_UMS_BRUTTO",
                                                                   "Z_UMS_NETTO",
                                                                   "Z_UST",
                                                                   "ZAHLART_TYP",
                                                                   "ZAHLART_NAME",
                                                                   "Z_ZAHLART_BETRAG",
                                                                   "ZAHLART_WAEH",
                                                                   "ZAHLART_BETRAG_WAEH",
                                                                   "BON_NR",
                                                                   "BON_TYP",
                                                                   "UMS_BRUTTO",
                                                                   "ZAHLWAEH_CODE",
                                                                   "ZAHLWAEH_BETRAG",
                                                                   "BASISWAEH_BETRAG",
                                                                   "POS_TERMINAL_ID",
                                                                   "ZI_UST_SCHLUESSEL",
                                                                   "TSE_TANR",
                                                                   "TSE_TA_SIGZ",
                                                                   "BON_BRUTTO",
                                                                   "POS_BRUTTO",
                                                                   "POS_NETTO",
                                                                   "POS_UST",
                                                                   "REF_TYP",
                                                                   "REF_Z_KASSE_ID",
                                                                   "REF_Z_NR",
                                                                   "REF_BON_ID",
                                                                   "Z_BUCHUNGSTAG",
                                                                   "UST_SATZ",
                                                                   "P_STORNO",
                                                                   "BON_STORNO"};

// Stands for "no column" in `at` and "no entry" in last_closing and last_receipt. As the largest
// size_t it is never below a vector's size, so get() needs no separate test for a missing column.
constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

// Brutto, netto, VAT (or one amount in the first place), in
// hundred-thousandths, with the line of the file row that gave them.
struct Figures {
  // An amount of 12.34 is held as 1234000. Sums are kept at this precision and brought to cents
  // just before they are compared.
  std::array<std::int64_t, 3> amount{};
  // 0 means that no row of the closing-level file gave these figures. The sums built from receipts
  // leave it at 0.
  std::size_t line = 0;
  // Turns false for good once an amount in the sum could not be read; compare() then passes over
  // the group, since a partial sum would be reported as a difference.
  bool valid = true;
};
using FigureMap = std::map<std::string, Figures>;

// A rate of vat.csv: in hundred-thousandths of a percent, and as written.
struct VatRate {
  // 19 % is 1900000 here. The text is kept beside it so that a finding quotes the rate as vat.csv
  // writes it.
  std::int64_t units = 0;
  std::string text;
};

// One closing, created by closing_row and filled by the rows of the later files. The sets of keys
// serve to check rows that name them; the pairs ending in _file and _receipts hold the same
// figures from two sources, the closing's own files and its receipts, for closing_sums to compare.
struct Closing {
  std::string key;    // the closing key, joined
  std::string shown;  // Z_KASSE_ID / Z_ERSTELLUNG / Z_NR
  std::string register_id;
  std::string z_text;
  std::optional<long long> z_nr;
  std::size_t line = 0;
  // Once set, dispatch drops the closing's rows in the other files and the checks after the last
  // file pass over it, because those rows cannot be told apart between the two closings of the
  // same key.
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

// What a receipt has under one VAT key, from transactions_vat.csv and from lines_vat.csv. Either
// file may create the entry, so `in_receipt` records that the receipt's own row was seen; without
// it an entry made by a line would pass for a repeated VAT row.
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
  // An index into business_case_names, so the many lines of the same business case share one copy
  // of its texts.
  std::size_t business_case = 0;  // GV_TYP, AGENTUR_ID and GV_NAME, interned
  std::vector<std::string> vat_keys;
  std::size_t row = 0;     // its line in lines.csv
  bool voided = false;     // P_STORNO 1
  std::int64_t gross = 0;  // POS_BRUTTO over its VAT rows
};

// One receipt, created by receipt_row. `closing` is a position in the closings vector, and the
// receipt's own position is what the closing's table and the signatures refer to, so entries must
// not be removed or reordered.
struct Receipt {
  std::size_t closing = 0;
  std::size_t line = 0;
  std::string id;
  bool beleg = false;
  bool cancelling = false;  // BON_STORNO 1: its lines negate another receipt's
  bool duplicated = false;
  std::optional<std::int64_t> total;
  std::int64_t payments = 0;
  // Says that a payment row exists. A Beleg without one is named by rows_every_receipt_needs, and
  // receipt_sums does not name it a second time for payments of zero.
  bool paid = false;
  std::int64_t vat = 0;
  bool has_vat_rows = false;
  std::vector<KeyAmounts> keys;
  bool has_line_vat = false;
  // One unreadable amount in the payments, the VAT rows or the line VAT rows turns off all sum
  // checks of the receipt.
  bool figures_valid = true;
  std::set<OutFile> rows_in;  // lines and payments
  bool is_signed = false;
  std::vector<Line> lines;
};

// cashpointclosing never turns up as missing, since closing_row enters it when it creates the
// closing; the others are entered by dispatch.
constexpr OutFile kClosingFiles[] = {OutFile::cashpointclosing, OutFile::location, OutFile::cashregister, OutFile::vat};
constexpr OutFile kReceiptFiles[] = {OutFile::lines, OutFile::datapayment};

// Accepts a text only when all of it is one number: "12a", " 12", "+12", an empty text and a
// number too large for long long all give nullopt. Leading zeros are accepted, so "007" and "7"
// are equal here.
std::optional<long long> whole_number(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps the parts apart so that "1" and "23" do not give the same key as "12" and "3". An empty
// part still gets its separator, so it holds its place: "a", "", "c" differs from "a", "c".
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string key;
  bool first = true;
  for (auto part : parts) {
    if (!first) key += kJoin;
    key += part;
    first = false;
  }
  return key;
}

std::string shown(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == kJoin) out += " / ";
    else out.push_back(c);
  }
  return out;
}

// An empty AGENTUR_ID and "0" both mean the register's own business. Both sides of the business
// case comparison go through here; otherwise a file writing "0" and lines leaving the cell empty
// would not meet in one group.
std::string agency_or_own(std::string_view agency) { return agency.empty() ? "0" : std::string(agency); }

}  // namespace

struct CrossFileChecks::Impl {
  // Decides how an unresolved reference is treated, as a finding or as a count in `sightings`, and
  // is passed on to check_sequences.
  bool strict;
  FindingSink& sink;
  ClassicSightings& sightings;

  OutFile file = OutFile::cashpointclosing;
  std::string file_name;
  std::array<std::size_t, kFieldCount> at{};
  // Files that cannot be looked up or summed. Checks that depend on one are skipped, as otherwise
  // every row naming something in it would be reported. A file therefore has to be marked before
  // the rows that refer to it are read.
  std::set<OutFile> unusable;

  // Closings and receipts refer to each other by position, not by pointer, because both vectors
  // grow and move their elements while the files are read.
  std::vector<Closing> closings;
  std::unordered_map<std::string, std::size_t> closing_index;  // by the closing key
  // For references, which name a closing by register and Z number without Z_ERSTELLUNG. If two
  // closings share both, the first one stays.
  std::unordered_map<std::string, std::size_t> closing_by_z;   // by register and Z number
  std::vector<Receipt> receipts;
  // The rows of one closing, and of one receipt, stand together in every
  // file: the last ones found are tried first.
  std::array<std::string, kClosingKeyWidth> last_closing_cells;
  // Valid together with last_closing_cells: the position of the closing whose three key cells are
  // stored there.
  std::size_t last_closing = kAbsent;
  std::string last_receipt_id;
  // Belongs to the closing in last_closing and must be reset when that changes, since a BON_ID is
  // unique only within its closing.
  std::size_t last_receipt = kAbsent;
  struct BusinessCaseOfLine {
    std::string group;  // GV_TYP and AGENTUR_ID
    std::string name;   // GV_NAME
  };
  std::unordered_map<std::string, std::size_t> business_cases;  // interned
  std::vector<BusinessCaseOfLine> business_case_names;
  // Covers one file at a time and is cleared by begin_file. The first line of a key stays, so
  // later repeats all point to it.
  std::unordered_map<std::string, std::size_t> row_keys;  // this file's keys, with their line
  std::set<std::string> named_unknown;                    // closings and receipts named in this file
  // Maps TSE_SERIAL to a position in sequences.modules, across all closings.
  std::unordered_map<std::string, std::size_t> module_index;
  SequenceInput sequences;

  Impl(bool strict_profile, FindingSink& findings, ClassicSightings& seen)
      : strict(strict_profile), sink(findings), sightings(seen) {}

  // --- reading ---------------------------------------------------------

  void begin_file(OutFile id, const std::vector<std::string>& header) {
    file = id;
    file_name = std::string(spec_of(id).name);
    // Columns are found by name, so their order in the file does not matter, and a column the file
    // lacks reads as an empty cell in every row.
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      const auto found = std::find(header.begin(), header.end(), kFieldNames[f]);
      at[f] = found == header.end() ? kAbsent : static_cast<std::size_t>(found - header.begin());
    }
    // Without this, the closing's row in cashregister.csv would look like a repeat of its row in
    // location.csv, as master_row uses the bare closing key for both.
    row_keys.clear();
    named_unknown.clear();
    // The shortcuts start afresh, so the first row of a file is looked up in the tables.
    last_closing = kAbsent;
    last_receipt = kAbsent;
  }

  // Gives an empty text for a missing column and for a row that ends too early. The view points
  // into `cells`, so whatever outlives the row has to be copied into a string.
  std::string_view get(const std::vector<std::string>& cells, Field f) const {
    return at[f] < cells.size() ? std::string_view(cells[at[f]]) : std::string_view();
  }

  // nullopt marks a figure that cannot be used. Callers must not take it for zero, as that would
  // turn an unreadable cell into a wrong sum.
  std::optional<std::int64_t> amount(const std::vector<std::string>& cells, Field f) const {
    return amount_units(get(cells, f));
  }

  // Files the finding under file_name, which is the file being read. The checks after the last
  // file have none, so each of them sets file_name first to the file its line numbers belong to.
  void add(Rule rule, std::size_t line, std::string_view column, std::string_view value, std::string problem) {
    sink.add(rule, file_name, line, column, value, std::move(problem));
  }

  // True when the key is new in this file; names it otherwise.
  bool unique(std::size_t line, const std::string& key, std::string_view columns) {
    const auto [it, fresh] = row_keys.emplace(key, line);
    if (!fresh)
      add(Rule::duplicate_key, line, columns, shown(key),
          sink.say("key given twice, first on line " + std::to_string(it->second),
                   "Schlüssel doppelt, zuerst in Zeile " + std::to_string(it->second)));
    return fresh;
  }

  // Saves building and hashing a key for consecutive rows of one closing. The closing key is read
  // by position, so every row must start with those three cells.
  bool same_closing_as_last(const std::vector<std::string>& cells) const {
    return last_closing != kAbsent && cells[0] == last_closing_cells[0] && cells[1] == last_closing_cells[1] &&
           cells[2] == last_closing_cells[2];
  }

  void row(std::size_t line, const std::vector<std::string>& cells) {
    // Rows of this file create closings, so they go ahead of the lookup, which would report each
    // of them as unknown.
    if (file == OutFile::cashpointclosing) return closing_row(line, cells, joined({cells[0], cells[1], cells[2]}));
    if (!same_closing_as_last(cells)) {
      const std::string key = joined({cells[0], cells[1], cells[2]});
      const auto found = closing_index.find(key);
      if (found == closing_index.end()) {
        // Named once per file and closing, on its first row. The row goes no further, as there is
        // nothing to add it to.
        if (named_unknown.insert(key).second)
          add(Rule::unknown_closing, line, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR", shown(key),
              sink.say("closing has no row in cashpointclosing.csv", "Abschluss ohne Zeile in cashpointclosing.csv"));
        return;
      }
      last_closing = found->second;
      for (std::size_t i = 0; i < kClosingKeyWidth; ++i) last_closing_cells[i] = cells[i];
      // Two closings may both have a BON_ID 1. Kept, the last receipt of the previous closing
      // would be taken for the first one here, and its figures would grow by foreign rows.
      last_receipt = kAbsent;
    }
    dispatch(line, cells, last_closing, closings[last_closing].key);
  }

  void dispatch(std::size_t line, const std::vector<std::string>& cells, std::size_t closing_number,
                const std::string& key) {
    // `closing` stays valid for the whole row, since closings are added by closing_row alone,
    // which does not come through here.
    Closing& closing = closings[closing_number];
    if (closing.duplicated) return;
    // Entered before the handler looks at the row's key, so a row that is rejected as a duplicate
    // still counts as present.
    if (std::find(std::begin(kClosingFiles), std::end(kClosingFiles), file) != std::end(kClosingFiles))
      closing.rows_in.insert(file);
    switch (file) {
      case OutFile::location:
      case OutFile::cashregister: return master_row(line, cells, closing, key);
      case OutFile::slaves: return terminal_row(line, cells, closing, key);
      case OutFile::pa: return agency_row(line, cells, closing, key);
      case OutFile::tse: return module_row(line, cells, closing, key);
      case OutFile::vat: return vat_row(line, cells, closing, key);
      case OutFile::businesscases: return business_case_row(line, cells, closing, key);
      case OutFile::payment: return payment_type_row(line, cells, closing, key);
      case OutFile::cash_per_currency: return currency_row(line, cells, closing, key);
      case OutFile::transactions: return receipt_row(line, cells, closing_number);
      // Whatever has no case above is taken to be a file of receipt rows and is looked up by
      // BON_ID. A further file with rows per closing needs a case of its own.
      default: return receipt_level_row(line, cells, closing_number);
    }
  }

  void closing_row(std::size_t line, const std::vector<std::string>& cells, const std::string& key) {
    const auto [it, fresh] = closing_index.emplace(key, closings.size());
    // The second row marks the first closing and is then dropped; a third or later one adds no
    // finding. Rows already read for the closing stay, and it is excluded later by its mark.
    if (!fresh) {
      Closing& first = closings[it->second];
      if (!first.duplicated)
        add(Rule::duplicate_key, line, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR", shown(key),
            sink.say("closing given twice, first on line " + std::to_string(first.line) +
                         "; its rows in the other files are not checked again",
                     "Abschluss doppelt, zuerst in Zeile " + std::to_string(first.line) +
                         "; seine Zeilen in den anderen Dateien werden nicht erneut geprüft"));
      first.duplicated = true;
      return;
    }
    Closing closing;
    closing.key = key;
    closing.shown = shown(key);
    closing.register_id = cells[0];
    closing.z_text = cells[2];
    // Stays empty for a Z_NR that is not a whole number; check_sequences gets it that way, while
    // z_text keeps the cell as written.
    closing.z_nr = whole_number(cells[2]);
    closing.line = line;
    closing.start_id = get(cells, Z_START_ID);
    closing.end_id = get(cells, Z_ENDE_ID);
    closing.se_total = amount(cells, Z_SE_ZAHLUNGEN);
    closing.se_cash = amount(cells, Z_SE_BARZAHLUNGEN);
    closing.day = calendar_day(get(cells, Z_BUCHUNGSTAG));
    if (!closing.day) closing.day = calendar_day(cells[1]);
    closing.rows_in.insert(OutFile::cashpointclosing);
    // Both tables take closings.size() as the position before the closing is pushed, so the push
    // must follow without another one in between.
    closing_by_z.emplace(joined({cells[0], cells[2]}), closings.size());
    closings.push_back(std::move(closing));
  }

  void master_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key) {
    unique(line, key, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR");
    // payment_row compares currencies with this one to tell foreign cash, so cashregister.csv has
    // to be read before datapayment.csv.
    if (file == OutFile::cashregister) closing.base_currency = get(cells, KASSE_BASISWAEH_CODE);
  }

  void terminal_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key) {
    // The key includes the closing, so the same terminal may be listed once in each closing.
    if (unique(line, joined({key, get(cells, TERMINAL_ID)}), "TERMINAL_ID"))
      closing.terminals.insert(std::string(get(cells, TERMINAL_ID)));
  }

  void agency_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key) {
    if (unique(line, joined({key, get(cells, AGENTUR_ID)}), "AGENTUR_ID"))
      closing.agencies.insert(std::string(get(cells, AGENTUR_ID)));
  }

  void module_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key) {
    if (!unique(line, joined({key, get(cells, TSE_ID)}), "TSE_ID")) return;
    const std::string serial(get(cells, TSE_SERIAL));
    // TSE_ID is a number within a closing, the serial tells the module itself. If closing A lists
    // serial S as TSE_ID 1 and closing B lists it as 2, both map to the same position here, and
    // the module's signatures from both closings come together for check_sequences.
    const auto [it, fresh] = module_index.emplace(serial, sequences.modules.size());
    if (fresh) sequences.modules.push_back(serial);
    closing.modules.emplace(std::string(get(cells, TSE_ID)), it->second);
  }

  void vat_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key) {
    const std::string_view vat_key = get(cells, UST_SCHLUESSEL);
    if (!unique(line, joined({key, vat_key}), "UST_SCHLUESSEL")) return;
    closing.vat_keys.insert(std::string(vat_key));
    // A rate that cannot be read leaves the key known but without a rate; line_vat_at_rate then
    // judges none of the lines under it.
    if (const auto rate = amount(cells, UST_SATZ))
      closing.vat_rates.emplace(std::string(vat_key), VatRate{*rate, std::string(get(cells, UST_SATZ))});
    historic_key(line, closing, "UST_SCHLUESSEL", vat_key);
  }

  // A closing without any VAT row is named as such once (closing-rows).
  void known_vat_key(std::size_t line, Closing& closing, std::string_view column, std::string_view key) {
    if (!key.empty() && !unusable.count(OutFile::vat) && closing.rows_in.count(OutFile::vat) &&
        !closing.vat_keys.count(std::string(key)))
      add(Rule::unknown_vat_key, line, column, key,
          sink.say("VAT key has no row in vat.csv for the closing",
                   "USt-Schlüssel ohne Zeile in vat.csv zum Abschluss"));
    // Runs for an unknown key too, as the two findings do not depend on each other.
    historic_key(line, closing, column, key);
  }

  // A historic key holds a rate that was the current one until the day the
  // key came in; a closing before that day had the rate under its current
  // key. Named once per closing and key, on the first row that uses it
  // (vat.csv's, as a rule).
  void historic_key(std::size_t line, Closing& closing, std::string_view column, std::string_view key) {
    const auto number = whole_number(key);
    if (!number || !closing.day) return;
    const auto from = historic_key_from(*number);
    // Days are plain numbers made of year, month and day in that order, so comparing them as
    // integers compares them in time; a closing on the very day the key came in is accepted. The
    // insertion has to stay last in the condition: it remembers a key just when the finding is
    // about to be made.
    if (!from || *closing.day >= *from || !closing.historic_keys_named.emplace(key).second) return;
    add(Rule::vat_key_historic, line, column, key,
        sink.say("historic VAT key, in use from " + day_text(*from) + ", in a closing of " + day_text(*closing.day),
                 "historischer USt-Schlüssel, gültig ab " + day_text(*from) + ", in einem Abschluss vom " +
                     day_text(*closing.day)));
  }

  static std::string day_text(CalendarDay day) {
    // Ten characters and the terminator fit; snprintf would cut a longer text instead of writing
    // past the end.
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day / 10000, day / 100 % 100, day % 100);
    return text;
  }

  void known_agency(std::size_t line, const Closing& closing, std::string_view agency) {
    // Empty and "0" are the register's own business, which needs no row in pa.csv.
    if (!agency.empty() && agency != "0" && !unusable.count(OutFile::pa) &&
        !closing.agencies.count(std::string(agency)))
      add(Rule::unknown_agency, line, "AGENTUR_ID", agency,
          sink.say("agency has no row in pa.csv for the closing", "Agentur ohne Zeile in pa.csv zum Abschluss"));
  }

  // The register itself is a terminal too.
  void known_terminal(std::size_t line, const Closing& closing, std::string_view column, std::string_view terminal) {
    // An empty cell names no terminal and passes.
    if (!terminal.empty() && terminal != closing.register_id && !unusable.count(OutFile::slaves) &&
        !closing.terminals.count(std::string(terminal)))
      add(Rule::unknown_terminal, line, column, terminal,
          sink.say("terminal has no row in slaves.csv for the closing",
                   "Terminal ohne Zeile in slaves.csv zum Abschluss"));
  }

  void business_case_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                         const std::string& key) {
    if (!unique(line,
                joined({key, get(cells, GV_TYP), get(cells, GV_NAME), agency_or_own(get(cells, AGENTUR_ID)),
                        get(cells, UST_SCHLUESSEL)}),
                "GV_TYP / GV_NAME / AGENTUR_ID / UST_SCHLUESSEL"))
      return;
    known_vat_key(line, closing, "UST_SCHLUESSEL", get(cells, UST_SCHLUESSEL));
    known_agency(line, closing, get(cells, AGENTUR_ID));
    // Grouped first without the name and then by name, so that business_case_figures can add up
    // the names of a group when the receipt lines leave the name out.
    Figures& figures = closing.cases_file[joined({get(cells, GV_TYP), agency_or_own(get(cells, AGENTUR_ID)),
                                                  get(cells, UST_SCHLUESSEL)})][std::string(get(cells, GV_NAME))];
    if (figures.line == 0) figures.line = line;
    add_figures(figures, {amount(cells, Z_UMS_BRUTTO), amount(cells, Z_UMS_NETTO), amount(cells, Z_UST)});
  }

  static void add_figures(Figures& figures, std::array<std::optional<std::int64_t>, 3> amounts) {
    // Readable amounts are still added after one has failed, but the figures no longer count.
    // Business cases pass gross, net and VAT, so an unreadable net also keeps their gross from
    // being compared. Callers with a single amount pass 0 for the other two; an empty optional
    // there would make every sum invalid.
    for (std::size_t i = 0; i < 3; ++i) {
      if (amounts[i]) figures.amount[i] += *amounts[i];
      else figures.valid = false;
    }
  }

  void payment_type_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing,
                        const std::string& key) {
    const std::string type = joined({get(cells, ZAHLART_TYP), get(cells, ZAHLART_NAME)});
    if (!unique(line, joined({key, type}), "ZAHLART_TYP / ZAHLART_NAME")) return;
    Figures& figures = closing.payments_file[type];
    // unique() lets one row per type and name through, so there is no earlier line to keep.
    figures.line = line;
    add_figures(figures, {amount(cells, Z_ZAHLART_BETRAG), 0, 0});
  }

  void currency_row(std::size_t line, const std::vector<std::string>& cells, Closing& closing, const std::string& key) {
    if (!unique(line, joined({key, get(cells, ZAHLART_WAEH)}), "ZAHLART_WAEH")) return;
    // The amount is in the currency of the row, not converted. payment_row builds its counterpart
    // the same way.
    Figures& figures = closing.cash_file[std::string(get(cells, ZAHLART_WAEH))];
    figures.line = line;
    add_figures(figures, {amount(cells, ZAHLART_BETRAG_WAEH), 0, 0});
  }

  void receipt_row(std::size_t line, const std::vector<std::string>& cells, std::size_t closing) {
    const std::string id(get(cells, BON_ID));
    // The position in the table is global, while the table itself belongs to the closing, so equal
    // BON_IDs in different closings do not clash.
    const auto [it, fresh] = closings[closing].receipts.emplace(id, receipts.size());
    if (!fresh) {
      Receipt& first = receipts[it->second];
      if (!first.duplicated)
        add(Rule::duplicate_key, line, "BON_ID", id,
            sink.say("receipt given twice in the closing, first on line " + std::to_string(first.line) +
                         "; its rows in the other files are not checked again",
                     "Beleg im Abschluss doppelt, zuerst in Zeile " + std::to_string(first.line) +
                         "; seine Zeilen in den anderen Dateien werden nicht erneut geprüft"));
      // The receipt keeps the figures of its first row but drops out of the checks of its sums.
      // Rows of both copies may still be added to the closing's totals, so closing_sums passes
      // over the whole closing.
      first.duplicated = true;
      closings[closing].receipt_given_twice = true;
      return;
    }
    Closing& c = closings[closing];
    // Closings may reuse each other's receipt numbers; within one, a number may occur once. An
    // empty BON_NR is not counted.
    if (!get(cells, BON_NR).empty() && !c.receipt_numbers.emplace(get(cells, BON_NR)).second)
      add(Rule::duplicate_key, line, "BON_NR", get(cells, BON_NR),
          sink.say("receipt number given twice in the closing", "Belegnummer im Abschluss doppelt"));
    known_terminal(line, c, "TERMINAL_ID", get(cells, TERMINAL_ID));
    if (get(cells, BON_NR) == id) ++sightings.receipt_numbers_as_ids;
    Receipt receipt;
    receipt.closing = closing;
    receipt.line = line;
    receipt.id = id;
    receipt.beleg = get(cells, BON_TYP) == "Beleg";
    receipt.cancelling = get(cells, BON_STORNO) == "1";
    receipt.total = amount(cells, UMS_BRUTTO);
    // The vector keeps the order of transactions.csv, which receipt_level_row uses to guess the
    // next receipt.
    receipts.push_back(std::move(receipt));
    check_range(line, c, id);
  }

  void check_range(std::size_t line, const Closing& closing, const std::string& id) {
    const auto number = whole_number(id);
    const auto first = whole_number(closing.start_id);
    const auto last = whole_number(closing.end_id);
    // Judged only when the BON_ID and both ends are whole numbers. With 100..200, receipts 100 and
    // 200 pass and 99 is named; a range with an end such as "A-7" is not checked at all.
    if (number && first && last && (*number < *first || *number > *last))
      add(Rule::receipt_outside_range, line, "BON_ID", id,
          sink.say("outside the closing's receipts " + closing.start_id + ".." + closing.end_id,
                   "außerhalb der Belege des Abschlusses " + closing.start_id + ".." + closing.end_id));
  }

  // A row of a receipt's file: its receipt must be in transactions.csv.
  void receipt_level_row(std::size_t line, const std::vector<std::string>& cells, std::size_t closing) {
    const std::string_view id = get(cells, BON_ID);
    if (last_receipt == kAbsent || id != last_receipt_id) {
      Closing& c = closings[closing];
      // The files list a closing's receipts in the order transactions.csv
      // does: the receipt after the last one is tried before the table.
      const std::size_t after = last_receipt == kAbsent ? kAbsent : last_receipt + 1;
      // The closing is compared too, because the next entry may be the first receipt of another
      // closing with the same BON_ID. Example: after rows of receipts[0], rows of receipts[1] are
      // found here at once; if receipts[1] has no row in this file, receipts[2] is found through
      // the table, and the guessing goes on from there.
      if (after < receipts.size() && receipts[after].closing == closing && receipts[after].id == id) {
        last_receipt = after;
        last_receipt_id = id;
        return on_receipt(line, cells, closing);
      }
      const auto found = c.receipts.find(std::string(id));
      if (found == c.receipts.end()) {
        // Named once per file, closing and BON_ID. last_receipt is left as it was, so the next
        // known receipt can still be guessed from it. If transactions.csv is unusable, the rows
        // are dropped without a finding.
        if (!unusable.count(OutFile::transactions) && named_unknown.insert(c.key + kJoin + std::string(id)).second)
          add(Rule::unknown_receipt, line, "BON_ID", id,
              sink.say("receipt has no row in transactions.csv", "Beleg ohne Zeile in transactions.csv"));
        return;
      }
      last_receipt = found->second;
      last_receipt_id = id;
    }
    on_receipt(line, cells, closing);
  }

  void on_receipt(std::size_t line, const std::vector<std::string>& cells, std::size_t closing) {
    // last_receipt must have been set by receipt_level_row for this row. No receipt is added while
    // its rows are handled, so the reference holds.
    Receipt& receipt = receipts[last_receipt];
    Closing& c = closings[closing];
    switch (file) {
      case OutFile::datapayment: return payment_row(cells, receipt, c);
      case OutFile::lines: return line_row(line, cells, receipt, c);
      case OutFile::transactions_tse: return signature_row(line, cells, receipt, last_receipt, c);
      case OutFile::transactions_vat: return receipt_vat_row(line, cells, receipt, c);
      case OutFile::itemamounts:
      case OutFile::subitems:
      case OutFile::lines_vat: return line_level_row(line, cells, receipt, c);
      case OutFile::references: return reference_row(line, cells, receipt);
      default: return;  // allocation_groups: a list without a key
    }
  }

  void payment_row(const std::vector<std::string>& cells, Receipt& receipt, Closing& closing) {
    receipt.rows_in.insert(OutFile::datapayment);
    const auto base = amount(cells, BASISWAEH_BETRAG);
    receipt.paid = true;
    if (base) receipt.payments += *base;
    else receipt.figures_valid = false;
    // From here on the amounts go into the closing's totals, which take in receipts of type Beleg
    // alone; the receipt's own sum above is kept for every type.
    if (!receipt.beleg) return;
    add_figures(closing.payments_receipts[joined({get(cells, ZAHLART_TYP), get(cells, ZAHLART_NAME)})], {base, 0, 0});
    if (get(cells, ZAHLART_TYP) != "Bar") return;
    std::string currency(get(cells, ZAHLWAEH_CODE));
    // An empty currency is the register's own.
    if (currency.empty()) currency = closing.base_currency;
    // Foreign cash counts in its own currency. With ZAHLWAEH_BETRAG 20.00 and BASISWAEH_BETRAG
    // 18.50 in another currency than the register's, 20.00 is added under that currency. If
    // ZAHLWAEH_BETRAG is empty, 18.50 is added there instead.
    const bool foreign = currency != closing.base_currency && !get(cells, ZAHLWAEH_BETRAG).empty();
    add_figures(closing.cash_receipts[currency], {foreign ? amount(cells, ZAHLWAEH_BETRAG) : base, 0, 0});
  }

  // The pointer holds until another line is added to the receipt. nullptr means that the receipt
  // has no such POS_ZEILE.
  static Line* find_line(Receipt& receipt, std::string_view position) {
    for (auto it = receipt.lines.rbegin(); it != receipt.lines.rend(); ++it)
      if (it->position == position) return &*it;
    return nullptr;
  }

  void line_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt, const Closing& closing) {
    receipt.rows_in.insert(OutFile::lines);
    const std::string_view position = get(cells, POS_ZEILE);
    // A repeated position is dropped, so its business case does not replace the first one. In a
    // receipt given twice every line may be repeated, and the receipt's own finding says so
    // already.
    if (find_line(receipt, position)) {
      if (!receipt.duplicated)
        add(Rule::duplicate_key, line, "BON_ID / POS_ZEILE", receipt.id + " / " + std::string(position),
            sink.say("line given twice in the receipt", "Position im Beleg doppelt"));
      return;
    }
    known_terminal(line, closing, "POS_TERMINAL_ID", get(cells, POS_TERMINAL_ID));
    known_agency(line, closing, get(cells, AGENTUR_ID));
    const std::string group = joined({get(cells, GV_TYP), agency_or_own(get(cells, AGENTUR_ID))});
    // The VAT key is left out, since a line can have several; line_level_row appends it for each
    // VAT row.
    const auto [it, fresh] = business_cases.emplace(joined({group, get(cells, GV_NAME)}), business_case_names.size());
    if (fresh) business_case_names.push_back({group, std::string(get(cells, GV_NAME))});
    // Filled in the order of Line's members; `gross` starts at 0 and grows with the rows of
    // lines_vat.csv.
    receipt.lines.push_back({std::string(position), it->second, {}, line, get(cells, P_STORNO) == "1"});
  }

  void signature_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt,
                     std::size_t receipt_number, const Closing& closing) {
    if (receipt.is_signed && !receipt.duplicated)
      add(Rule::duplicate_key, line, "BON_ID", receipt.id,
          sink.say("receipt has a second signature row", "Beleg hat eine zweite Signaturzeile"));
    // A second signature row is named but still handed to check_sequences below, as its numbers
    // belong to the module's sequence too.
    receipt.is_signed = true;
    const std::string module_id(get(cells, TSE_ID));
    const auto module = closing.modules.find(module_id);
    if (module == closing.modules.end()) {
      if (!module_id.empty() && !unusable.count(OutFile::tse))
        add(Rule::unknown_tse, line, "TSE_ID", module_id,
            sink.say("signature module has no row in tse.csv for the closing",
                     "Sicherheitseinrichtung ohne Zeile in tse.csv zum Abschluss"));
      return;
    }
    // receipt_number is the position in receipts, which finish() repeats when it fills the
    // receipts of the sequences. Numbers that cannot be read are passed on as empty.
    sequences.signatures.push_back({module->second, receipt_number, whole_number(get(cells, TSE_TANR)),
                                    whole_number(get(cells, TSE_TA_SIGZ)), line});
  }

  // Finds the entry of a VAT key or adds one with zero amounts. The reference is good until the
  // next key is added to the same receipt.
  KeyAmounts& key_amounts(Receipt& receipt, std::string_view key) {
    for (auto& k : receipt.keys)
      if (k.key == key) return k;
    receipt.keys.push_back({std::string(key)});
    return receipt.keys.back();
  }

  void receipt_vat_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt, Closing& closing) {
    const std::string_view key = get(cells, UST_SCHLUESSEL);
    KeyAmounts& k = key_amounts(receipt, key);
    if (k.in_receipt) {
      if (!receipt.duplicated)
        add(Rule::duplicate_key, line, "BON_ID / UST_SCHLUESSEL", receipt.id + " / " + std::string(key),
            sink.say("VAT key given twice for the receipt", "USt-Schlüssel zum Beleg doppelt"));
      return;
    }
    k.in_receipt = true;
    known_vat_key(line, closing, "UST_SCHLUESSEL", key);
    // Set before the amount is read, so a row with an unreadable amount still counts as a VAT row.
    receipt.has_vat_rows = true;
    const auto brutto = amount(cells, BON_BRUTTO);
    if (!brutto) {
      receipt.figures_valid = false;
      return;
    }
    // The same amount goes into two sums: the total over all keys, compared with UMS_BRUTTO, and
    // the one of this key, compared with the lines.
    receipt.vat += *brutto;
    k.receipt += *brutto;
  }

  // Rows of one line: VAT, price finding, sub-items (and references to a line).
  Line* known_line(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt) {
    if (Line* found = find_line(receipt, get(cells, POS_ZEILE))) return found;
    // With lines.csv unusable no position can be found, so nothing is reported and the caller gets
    // nullptr all the same.
    if (!unusable.count(OutFile::lines))
      add(Rule::unknown_line, line, "BON_ID / POS_ZEILE", shown(joined({get(cells, BON_ID), get(cells, POS_ZEILE)})),
          sink.say("line has no row in lines.csv", "Position ohne Zeile in lines.csv"));
    return nullptr;
  }

  void line_level_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt, Closing& closing) {
    // Called ahead of the split by file, so that price findings and sub-items with an unknown
    // position are named as well.
    Line* position = known_line(line, cells, receipt);
    if (file == OutFile::subitems) {
      known_vat_key(line, closing, "ZI_UST_SCHLUESSEL", get(cells, ZI_UST_SCHLUESSEL));
      return;
    }
    const std::string_view key = get(cells, UST_SCHLUESSEL);
    known_vat_key(line, closing, "UST_SCHLUESSEL", key);
    // Price findings end here, their key checked. A VAT row without its line ends here too: its
    // amount would have no business case to go to.
    if (file != OutFile::lines_vat || !position) return;
    if (std::find(position->vat_keys.begin(), position->vat_keys.end(), key) != position->vat_keys.end()) {
      if (!receipt.duplicated)
        add(Rule::duplicate_key, line, "BON_ID / POS_ZEILE / UST_SCHLUESSEL",
            receipt.id + " / " + position->position + " / " + std::string(key),
            sink.say("VAT key given twice for the line", "USt-Schlüssel zur Position doppelt"));
      return;
    }
    // Each VAT key counts once per line. counted_in_receipt also uses the list to find the sums
    // that this line is part of.
    position->vat_keys.emplace_back(key);
    const auto brutto = amount(cells, POS_BRUTTO);
    receipt.has_line_vat = true;
    if (brutto) {
      // Added for every type of receipt, while the closing's business cases further down take
      // receipts of type Beleg alone.
      key_amounts(receipt, key).lines += *brutto;
      position->gross += *brutto;
    } else {
      receipt.figures_valid = false;
    }
    line_vat_at_rate(line, cells, closing, key, brutto);
    if (!receipt.beleg) return;
    const BusinessCaseOfLine& business_case = business_case_names[position->business_case];
    // Gives the same shape as the groups of business_case_row: type T and agency 0 with key 1
    // become T, 0, 1. A different order of the parts would make every group look missing on one
    // side.
    const std::string group = business_case.group + kJoin + std::string(key);
    // One unnamed line is enough to have the whole group compared without names.
    if (business_case.name.empty()) closing.lines_without_name.insert(group);
    add_figures(closing.cases_receipts[group][business_case.name],
                {brutto, amount(cells, POS_NETTO), amount(cells, POS_UST)});
  }

  // gross x rate / (100 + rate), within a cent: a register that rounds each
  // line's VAT stays within half a cent. Compared as whole numbers, so no
  // amount is rounded on the way. A line whose net and VAT were derived from
  // its gross is judged the same way: derived at the rate vat.csv states, it
  // passes.
  void line_vat_at_rate(std::size_t line, const std::vector<std::string>& cells, const Closing& closing,
                        std::string_view key, std::optional<std::int64_t> gross) {
    const auto rate = closing.vat_rates.find(std::string(key));
    const auto vat = amount(cells, POS_UST);
    // Without gross, VAT or a stated rate there is nothing to judge; an unknown key has its own
    // finding.
    if (!gross || !vat || rate == closing.vat_rates.end()) return;
    // 100 % in the unit of VatRate. The products need 128 bits: a gross of 100000000.00 at 19 %
    // already gives 1.9e19, beyond the 64-bit range.
    constexpr __int128 kHundredPercent = 100 * 100 * kUnitsPerCent;
    const __int128 base = kHundredPercent + rate->second.units;
    // A rate of -100 % or less would make the divisor zero or negative.
    if (base <= 0) return;
    const __int128 exact = static_cast<__int128>(*gross) * rate->second.units;  // the VAT times `base`
    const __int128 off = static_cast<__int128>(*vat) * base - exact;
    // Both sides are multiplied by `base`, so nothing is divided. For a gross of 119.00 at 19 %
    // the exact VAT is 19.00: a POS_UST of 18.99 or 19.01 passes, 19.02 is named.
    if ((off < 0 ? -off : off) <= static_cast<__int128>(kUnitsPerCent) * base) return;
    // Integer division cuts towards zero, so half the divisor is added with the sign of the
    // amount; returns are then rounded like sales.
    const __int128 half = base / 2;
    const auto expected = static_cast<std::int64_t>(exact >= 0 ? (exact + half) / base : (exact - half) / base);
    add(Rule::vat_amount, line, "POS_UST", get(cells, POS_UST),
        sink.say("VAT of " + shown_cents(to_cents(*gross)) + " at " + rate->second.text + " % is " +
                     shown_cents(to_cents(expected)),
                 "USt von " + shown_cents(to_cents(*gross)) + " zu " + rate->second.text + " % ist " +
                     shown_cents(to_cents(expected))));
  }

  void reference_row(std::size_t line, const std::vector<std::string>& cells, Receipt& receipt) {
    // POS_ZEILE is the line of this receipt that holds the reference, not one of the receipt
    // referred to.
    if (!get(cells, POS_ZEILE).empty()) known_line(line, cells, receipt);
    if (get(cells, REF_TYP) != "Transaktion") return;
    const auto closing = closing_by_z.find(joined({get(cells, REF_Z_KASSE_ID), get(cells, REF_Z_NR)}));
    // A reference to a closing outside the export cannot be judged and passes.
    if (closing == closing_by_z.end() || unusable.count(OutFile::transactions)) return;  // not in the export
    if (closings[closing->second].receipts.count(std::string(get(cells, REF_BON_ID)))) return;
    if (!strict) {
      // Outside the strict profile the reference is counted and not reported.
      ++sightings.references_unresolved;
      return;
    }
    add(Rule::reference_unresolved, line, "REF_BON_ID", get(cells, REF_BON_ID),
        sink.say("no receipt of closing " + closings[closing->second].shown + " has this BON_ID",
                 "kein Beleg des Abschlusses " + closings[closing->second].shown + " hat diese BON_ID"));
  }

  // --- after the last file ----------------------------------------------

  void finish() {
    // Runs once, after the last file. The checks of rows and sums add their findings as they go
    // and leave the collected data unchanged, so the sequences below are built from the full
    // lists.
    rows_every_closing_needs();
    rows_every_receipt_needs();
    receipt_sums();
    voided_lines();
    closing_sums();
    // No closing or receipt may be skipped in these two loops, not even a duplicated one: receipts
    // point to closings by position and signatures to receipts, so one entry left out would shift
    // all that follow.
    for (const auto& closing : closings)
      sequences.closings.push_back({closing.register_id, closing.z_nr, closing.line});
    for (const auto& receipt : receipts)
      sequences.receipts.push_back({receipt.closing, whole_number(receipt.id), receipt.line, receipt.is_signed});
    check_sequences(sequences, strict, sink, sightings);
  }

  void rows_every_closing_needs() {
    file_name = std::string(spec_of(OutFile::cashpointclosing).name);
    for (const auto& closing : closings) {
      if (closing.duplicated) continue;
      for (OutFile needed : kClosingFiles)
        if (!unusable.count(needed) && !closing.rows_in.count(needed))
          add(Rule::closing_rows, closing.line, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR", closing.shown,
              sink.say("closing has no row in " + std::string(spec_of(needed).name),
                       "Abschluss ohne Zeile in " + std::string(spec_of(needed).name)));
    }
  }

  void rows_every_receipt_needs() {
    file_name = std::string(spec_of(OutFile::transactions).name);
    for (const auto& receipt : receipts) {
      // Other types of receipt may do without lines or payments.
      if (!receipt.beleg || receipt.duplicated) continue;
      for (OutFile needed : kReceiptFiles)
        if (!unusable.count(needed) && !receipt.rows_in.count(needed))
          add(Rule::receipt_rows, receipt.line, "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID",
              closings[receipt.closing].shown + " / " + receipt.id,
              sink.say("receipt of type Beleg has no row in " + std::string(spec_of(needed).name),
                       "Beleg ohne Zeile in " + std::string(spec_of(needed).name)));
    }
  }

  std::string both(std::string_view what_en, std::string_view what_de, std::int64_t expected, std::int64_t found,
                   std::string_view expected_en, std::string_view expected_de) const {
    // Takes the expected amount first but prints the found one first, for example payments of 9.50
    // against a UMS_BRUTTO of 10.00.
    return sink.say(std::string(what_en) + ": " + shown_cents(to_cents(found)) + ", " + std::string(expected_en) + " " +
                        shown_cents(to_cents(expected)),
                    std::string(what_de) + ": " + shown_cents(to_cents(found)) + ", " + std::string(expected_de) + " " +
                        shown_cents(to_cents(expected)));
  }

  // Only receipts of type Beleg must balance: the others record what was
  // not sold (training, orders, cancelled receipts).
  void receipt_sums() {
    file_name = std::string(spec_of(OutFile::transactions).name);
    for (const auto& receipt : receipts) {
      if (!receipt.beleg || receipt.duplicated || !receipt.total || !receipt.figures_valid) continue;
      if (closings[receipt.closing].duplicated) continue;
      // Amounts are compared in cents, so differences that vanish at that precision are not
      // reported.
      if (receipt.paid && !unusable.count(OutFile::datapayment) &&
          to_cents(receipt.payments) != to_cents(*receipt.total))
        add(Rule::sum_receipt_payments, receipt.line, "UMS_BRUTTO", receipt.id,
            both("payments", "Zahlungen", *receipt.total, receipt.payments, "UMS_BRUTTO", "UMS_BRUTTO"));
      // A total of zero without VAT rows passes. A total of 5.00 without them is compared with 0
      // and named.
      if (!unusable.count(OutFile::transactions_vat) && (receipt.has_vat_rows || to_cents(*receipt.total) != 0) &&
          to_cents(receipt.vat) != to_cents(*receipt.total))
        add(Rule::sum_receipt_vat, receipt.line, "UMS_BRUTTO", receipt.id,
            both("BON_BRUTTO of the VAT rows", "BON_BRUTTO der USt-Zeilen", *receipt.total, receipt.vat, "UMS_BRUTTO",
                 "UMS_BRUTTO"));
      if (!receipt.has_line_vat || unusable.count(OutFile::lines_vat) || unusable.count(OutFile::transactions_vat))
        continue;
      // A key that one side lacks has 0 there. If the lines give 3.00 under key 2 and the receipt
      // has no row for key 2, 3.00 is compared with 0 and named.
      for (const auto& k : receipt.keys)
        if (to_cents(k.lines) != to_cents(k.receipt))
          add(Rule::sum_line_vat, receipt.line, "UST_SCHLUESSEL", receipt.id + " / " + k.key,
              both("POS_BRUTTO of the lines with VAT key " + k.key,
                   "POS_BRUTTO der Positionen mit USt-Schlüssel " + k.key, k.receipt, k.lines, "BON_BRUTTO",
                   "BON_BRUTTO"));
    }
  }

  // A void is booked as a line of its own with the amount taken back, so a
  // line marked voided that adds to a booked receipt charges for what was
  // taken back. A receipt that cancels another negates every line of it, a
  // void's too, so its voided lines may well be positive. Where the
  // receipt's lines of the line's VAT keys do not reproduce its VAT rows,
  // sum-line-vat names the receipt already, and the voided amount may well be
  // what its total leaves out.
  void voided_lines() {
    file_name = std::string(spec_of(OutFile::lines).name);
    for (const auto& receipt : receipts) {
      if (!receipt.beleg || receipt.cancelling || receipt.duplicated || closings[receipt.closing].duplicated) continue;
      for (const auto& line : receipt.lines) {
        // The line's gross is summed over its VAT rows first. A void should take money back, so
        // zero and negative sums pass.
        if (!line.voided || to_cents(line.gross) <= 0 || !counted_in_receipt(receipt, line)) continue;
        add(Rule::voided_line_positive, line.row, "P_STORNO", receipt.id + " / " + line.position,
            sink.say("voided line adds " + shown_cents(to_cents(line.gross)) + " to the receipt",
                     "stornierte Position erhöht den Beleg um " + shown_cents(to_cents(line.gross))));
      }
    }
  }

  bool counted_in_receipt(const Receipt& receipt, const Line& line) const {
    // Without both files the receipt and line sums cannot be compared, so there is no difference
    // that could explain the voided line.
    if (unusable.count(OutFile::transactions_vat) || unusable.count(OutFile::lines_vat)) return true;
    // One differing key of the line is enough. With VAT rows under keys 1 and 2, a difference
    // under key 2 alone makes the answer false, while a difference under key 3 does not matter.
    for (const auto& k : receipt.keys)
      if (std::find(line.vat_keys.begin(), line.vat_keys.end(), k.key) != line.vat_keys.end() &&
          to_cents(k.lines) != to_cents(k.receipt))
        return false;
    return true;
  }

  // Per name where every Beleg line of a type, agency and VAT key names its
  // business case; summed over the names where one does not (a register
  // that names its business cases in the cash statement only).
  FigureMap business_case_figures(const Closing& closing, const std::map<std::string, FigureMap>& side) const {
    FigureMap out;
    for (const auto& [group, by_name] : side) {
      // Taken from the closing and not from `side`, so both sides are grouped alike. If the file
      // has names A 10.00 and B 5.00 and the lines name none, both come to 15.00 for the group.
      const bool per_name = !closing.lines_without_name.count(group);
      for (const auto& [name, figures] : by_name) {
        Figures& f = out[per_name ? with_name(group, name) : group];
        for (std::size_t i = 0; i < 3; ++i) f.amount[i] += figures.amount[i];
        f.valid = f.valid && figures.valid;
        // Keeps the lowest line that is set, so the finding for a group summed over names points
        // to its first row in the file.
        if (f.line == 0 || (figures.line != 0 && figures.line < f.line)) f.line = figures.line;
      }
    }
    return out;
  }

  // GV_TYP / GV_NAME / AGENTUR_ID / UST_SCHLUESSEL, the order of the file's key.
  static std::string with_name(const std::string& group, const std::string& name) {
    const auto type_end = group.find(kJoin);
    // Puts the name behind the type: T, 0, 1 with name N becomes T, N, 0, 1. The second substr
    // starts at the separator, so none has to be added there.
    return group.substr(0, type_end) + kJoin + name + group.substr(type_end);
  }

  // Only the first `amounts` figures are compared: a business case's net and
  // VAT are computed from its gross total, the lines' from each line's, so
  // they differ by rounding where the gross agrees to the cent.
  void compare(Rule rule, OutFile where, const Closing& closing, const FigureMap& file_figures,
               const FigureMap& receipt_figures, std::size_t amounts, std::string_view column) {
    static constexpr std::string_view kEnglish[] = {"gross", "net", "VAT"};
    static constexpr std::string_view kGerman[] = {"brutto", "netto", "USt"};
    file_name = std::string(spec_of(where).name);
    std::set<std::string> groups;
    // Groups of both sides are collected, as one found only in the receipts is a difference as
    // well. The missing side counts as zero, so a group whose own amount is zero passes.
    for (const auto& [group, figures] : file_figures) groups.insert(group);
    for (const auto& [group, figures] : receipt_figures) groups.insert(group);
    for (const auto& group : groups) {
      const auto in_file = file_figures.find(group);
      const auto in_receipts = receipt_figures.find(group);
      const Figures none;
      const Figures& f = in_file == file_figures.end() ? none : in_file->second;
      const Figures& r = in_receipts == receipt_figures.end() ? none : in_receipts->second;
      // An amount that could not be read on either side makes the difference meaningless.
      if (!f.valid || !r.valid) continue;
      for (std::size_t i = 0; i < amounts; ++i) {
        if (to_cents(f.amount[i]) == to_cents(r.amount[i])) continue;
        const std::string what_en = amounts > 1 ? std::string(kEnglish[i]) + " of " : std::string();
        const std::string what_de = amounts > 1 ? std::string(kGerman[i]) + " von " : std::string();
        // A group the file lacks is named on no line of it.
        add(rule, f.line, column, closing.shown + " / " + shown(group),
            both(what_en + std::string(spec_of(where).name), what_de + std::string(spec_of(where).name), r.amount[i],
                 f.amount[i], "the receipts", "die Belege"));
      }
    }
  }

  void closing_sums() {
    // Each comparison needs the closing's file and every file its receipt side is built from. If
    // one of them is unusable, that side would be too low and the closing would be reported
    // without cause.
    const bool receipts_readable = !unusable.count(OutFile::transactions);
    for (const auto& closing : closings) {
      if (closing.duplicated || closing.receipt_given_twice) continue;
      if (receipts_readable && !unusable.count(OutFile::businesscases) && !unusable.count(OutFile::lines) &&
          !unusable.count(OutFile::lines_vat))
        compare(Rule::sum_business_cases, OutFile::businesscases, closing,
                business_case_figures(closing, closing.cases_file),
                business_case_figures(closing, closing.cases_receipts), 1, "Z_UMS_BRUTTO");
      if (receipts_readable && !unusable.count(OutFile::payment) && !unusable.count(OutFile::datapayment))
        compare(Rule::sum_payment_types, OutFile::payment, closing, closing.payments_file, closing.payments_receipts, 1,
                "Z_ZAHLART_BETRAG");
      if (receipts_readable && !unusable.count(OutFile::cash_per_currency) && !unusable.count(OutFile::datapayment))
        compare(Rule::sum_cash_per_currency, OutFile::cash_per_currency, closing, closing.cash_file,
                closing.cash_receipts, 1, "ZAHLART_BETRAG_WAEH");
      // Compares the closing's row with payment.csv alone, so it does not depend on the receipts
      // being readable.
      if (!unusable.count(OutFile::payment)) closing_payments(closing);
    }
  }

  void closing_payments(const Closing& closing) {
    file_name = std::string(spec_of(OutFile::cashpointclosing).name);
    std::int64_t total = 0;
    std::int64_t cash = 0;
    for (const auto& [type, figures] : closing.payments_file) {
      // With one amount unreadable neither total is known, so both comparisons are given up.
      if (!figures.valid) return;
      total += figures.amount[0];
      // The separator is part of the prefix, so the type must be exactly "Bar", with any
      // ZAHLART_NAME; a type that merely begins with these letters is not cash here.
      if (type.starts_with(std::string("Bar") + kJoin)) cash += figures.amount[0];
    }
    // Skipped when the closing states no readable amount. A stated amount without any row in
    // payment.csv is compared with 0.
    if (closing.se_total && to_cents(*closing.se_total) != to_cents(total))
      add(Rule::sum_closing_payments, closing.line, "Z_SE_ZAHLUNGEN", closing.shown,
          both("Z_SE_ZAHLUNGEN", "Z_SE_ZAHLUNGEN", total, *closing.se_total, "payment.csv", "payment.csv"));
    if (closing.se_cash && to_cents(*closing.se_cash) != to_cents(cash))
      add(Rule::sum_closing_payments, closing.line, "Z_SE_BARZAHLUNGEN", closing.shown,
          both("Z_SE_BARZAHLUNGEN", "Z_SE_BARZAHLUNGEN", cash, *closing.se_cash, "Bar in payment.csv",
               "Bar in payment.csv"));
  }
};

// The sink and the sightings are held by reference and must outlive this object.
CrossFileChecks::CrossFileChecks(bool strict, FindingSink& sink, ClassicSightings& sightings)
    : impl_(std::make_unique<Impl>(strict, sink, sightings)) {}
// Defined here because unique_ptr can delete Impl only where its full definition is known.
CrossFileChecks::~CrossFileChecks() = default;

void CrossFileChecks::begin_file(OutFile file, const std::vector<std::string>& header) {
  impl_->begin_file(file, header);
}
void CrossFileChecks::row(std::size_t line, const std::vector<std::string>& cells) { impl_->row(line, cells); }
void CrossFileChecks::file_unusable(OutFile file) { impl_->unusable.insert(file); }
void CrossFileChecks::finish() { impl_->finish(); }

}  // namespace pc::detail
