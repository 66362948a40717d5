// The business-case cross-check (see reconciliation.h): each business
// case's turnover against the receipts' lines of the same closing, VAT key
// and business case. It stands apart from the sum check since it reads other
// files, by other keys, and can take its cells from the rows as they are
// written.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "after_run/reconciliation/cents.h"
#include "after_run/reconciliation/reconciliation.h"
#include "fileset/csv_table.h"
#include "fileset/field_format.h"
#include "fileset/file_columns.h"
#include "fileset/file_table.h"
#include "json/text_form.h"
#include "platform/files.h"
#include "records/key_table.h"
#include "report/console.h"

namespace pc {

using detail::reconciliation::cents;
using detail::reconciliation::round2;

namespace {

void print(const std::string& text) { console_line(text); }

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
std::string key_of(std::string_view cell) {
  double d = 0.0;
  if (parse_decimal(cell, d) && std::isfinite(d)) return "n" + text_form(d + 0.0);
  return "t" + std::string(cell);
}

constexpr char kKeySeparator = '\x1f';

std::string join_key(std::initializer_list<std::string_view> parts) {
  std::string key;
  bool first = true;
  for (auto part : parts) {
    if (!first) key.push_back(kKeySeparator);
    key.append(part);
    first = false;
  }
  return key;
}

// The cash register, Z number and VAT key, compared by value.
std::string closing_and_key(std::string_view kasse, std::string_view z_nr, std::string_view ust) {
  return key_of(kasse) + kKeySeparator + key_of(z_nr) + kKeySeparator + key_of(ust);
}

std::size_t column(const CsvTable& table, OutFile file, const ColumnHandle& handle) {
  auto i = find_column(table.header(), handle.name);
  if (!i) throw CsvError(std::string(spec_of(file).name) + " has no column " + std::string(handle.name));
  return *i;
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

LineSum new_line_sum(const std::string& closing_key, const CaseName* names) {
  LineSum sum;
  sum.closing_key = closing_key;
  sum.known = names != nullptr;
  if (names) sum.names = *names;
  return sum;
}

std::string line_sum_key(const std::string& closing_key, const CaseName* names) {
  if (!names) return closing_key + kKeySeparator + "?";
  return closing_key + kKeySeparator + "=" + names->type + kKeySeparator + names->name + kKeySeparator + names->agency;
}

// convert_and_sum of one cell, without a list around it.
double cell_amount(std::string_view cell) {
  double sum = 0.0;
  // An empty cell stands for a value that was never written.
  if (cell.find_first_not_of(" \t") == std::string_view::npos) return sum;
  const double d = convert2float(cell);
  if (std::isnan(d)) return sum;
  sum += d;
  return sum;
}

std::string vat_cell_problem(std::string_view cell, std::size_t line) {
  return "POS_BRUTTO \"" + std::string(cell) + "\" on line " + std::to_string(line) + " of " +
         std::string(spec_of(OutFile::lines_vat).name) + " is not an amount";
}

// Adds one VAT row of a line to its sum: its amount, or the problem of a
// cell that is no amount (the first one in file order is kept).
void add_to(LineSum& entry, std::string_view cell, std::size_t line) {
  try {
    entry.sum += cell_amount(cell);
  } catch (const FieldError&) {
    if (entry.problem.empty()) {
      entry.problem = vat_cell_problem(cell, line);
      entry.problem_line = line;
    }
  }
}

const char* exists_text(const std::string& path) {
  return platform::kind_of_target(path) != platform::Kind::missing ? "True" : "False";
}

// The cells of the four tables the cross-check needs, read from the files.
// Throws CsvError.
void read_tables(const std::string& directory_prefix, std::vector<BusinessCase>& cases, LineSums& sums) {
  auto path_of = [&](OutFile file) { return directory_prefix + std::string(spec_of(file).name); };
  std::vector<std::string> row;
  {
    const std::string text = read_table_file(path_of(OutFile::businesscases));
    CsvTable table(text);
    const auto kasse = column(table, OutFile::businesscases, kKasse);
    const auto z_nr = column(table, OutFile::businesscases, kZNr);
    const auto type = column(table, OutFile::businesscases, kCaseType);
    const auto name = column(table, OutFile::businesscases, kCaseName);
    const auto agency = column(table, OutFile::businesscases, kAgency);
    const auto ust = column(table, OutFile::businesscases, kVatKey);
    const auto brutto = column(table, OutFile::businesscases, kCaseBrutto);
    while (table.next_row(row))
      cases.push_back({row[kasse], row[z_nr], row[ust], row[brutto], {row[type], row[name], row[agency]}});
  }

  // The receipts of type "Beleg", by closing and receipt id. Ids are
  // compared as text, so T-17 or a UUID work as well as 17.
  std::unordered_set<std::string> receipts;
  {
    const std::string text = read_table_file(path_of(OutFile::transactions));
    CsvTable table(text);
    const auto kasse = column(table, OutFile::transactions, kKasse);
    const auto z_nr = column(table, OutFile::transactions, kZNr);
    const auto bon_id = column(table, OutFile::transactions, kBonId);
    const auto bon_typ = column(table, OutFile::transactions, kBonTyp);
    while (table.next_row(row))
      if (row[bon_typ] == "Beleg" && !row[bon_id].empty())
        receipts.insert(join_key({row[kasse], row[z_nr], row[bon_id]}));
  }

  // The business case each of their lines names; the first row of a line
  // given twice counts.
  std::unordered_map<std::string, CaseName> lines;
  {
    const std::string text = read_table_file(path_of(OutFile::lines));
    CsvTable table(text);
    const auto kasse = column(table, OutFile::lines, kKasse);
    const auto z_nr = column(table, OutFile::lines, kZNr);
    const auto bon_id = column(table, OutFile::lines, kBonId);
    const auto position = column(table, OutFile::lines, kPosZeile);
    const auto type = column(table, OutFile::lines, kCaseType);
    const auto name = column(table, OutFile::lines, kCaseName);
    const auto agency = column(table, OutFile::lines, kAgency);
    while (table.next_row(row))
      if (receipts.count(join_key({row[kasse], row[z_nr], row[bon_id]})))
        lines.try_emplace(join_key({row[kasse], row[z_nr], row[bon_id], row[position]}),
                          CaseName{row[type], row[name], row[agency]});
  }

  // POS_BRUTTO of their lines' VAT rows, summed in file order per cash
  // register, Z number, VAT key and business case of the line; empty cells
  // are left out.
  {
    const std::string text = read_table_file(path_of(OutFile::lines_vat));
    CsvTable table(text);
    const auto kasse = column(table, OutFile::lines_vat, kKasse);
    const auto z_nr = column(table, OutFile::lines_vat, kZNr);
    const auto bon_id = column(table, OutFile::lines_vat, kBonId);
    const auto position = column(table, OutFile::lines_vat, kPosZeile);
    const auto ust = column(table, OutFile::lines_vat, kVatKey);
    const auto brutto = column(table, OutFile::lines_vat, kLineBrutto);
    while (table.next_row(row)) {
      if (!receipts.count(join_key({row[kasse], row[z_nr], row[bon_id]}))) continue;
      const auto line = lines.find(join_key({row[kasse], row[z_nr], row[bon_id], row[position]}));
      const CaseName* names = line == lines.end() ? nullptr : &line->second;
      const std::string closing_key = closing_and_key(row[kasse], row[z_nr], row[ust]);
      auto [entry, fresh] = sums.try_emplace(line_sum_key(closing_key, names));
      if (fresh) entry->second = new_line_sum(closing_key, names);
      add_to(entry->second, row[brutto], table.line());
    }
  }
}

}  // namespace

// The tally keeps the business cases as their cells and sums the VAT rows
// of the lines as they come, so that it holds no more per receipt than a
// 64-bit hash of the receipt's key. A line's VAT rows and its row in
// lines.csv are written one after the other, so the VAT rows wait for the
// business case of their line while their receipt is being written, and are
// summed when the next receipt begins: in file order, if the receipt is of
// type "Beleg" by then. Which rows count is strictly known only at the end
// (a later receipt with the same key and type "Beleg" makes them count,
// which would change the order of the sum), so a receipt's transactions row
// that could make earlier rows count, or a receipt whose type the hashes
// cannot tell, makes the tally give up and the files are read back: a hash
// that matches by chance costs time, never a different figure.
struct CrossCheckTally::Figures {
  static constexpr std::uint32_t kUnknown = static_cast<std::uint32_t>(-1);

  std::vector<BusinessCase> cases;
  std::unordered_map<std::string, std::uint32_t> sum_ids;   // raw closing and VAT key cells -> number
  std::vector<std::string> sum_keys;                        // closing_and_key, by number
  std::unordered_map<std::string, std::uint32_t> case_ids;  // raw business-case cells -> number
  std::vector<CaseName> case_names;                         // by number
  LineSums sums;                                            // the VAT rows that count, summed
  std::unordered_map<std::uint64_t, LineSum*> entries;      // sum and business case -> its entry in `sums`
  std::size_t vat_lines = 1;                                // the header

  // The receipts' keys: those of type "Beleg", and those whose VAT rows
  // were passed over since their receipt was not.
  detail::HashSet beleg;
  detail::HashSet passed_over;
  // The last transactions rows, exactly: the receipt being written and the
  // one just begun are among them.
  struct RecentReceipt {
    std::string key;
    bool beleg = false;
  };
  static constexpr std::size_t kRecent = 4;
  std::array<RecentReceipt, kRecent> recent;
  std::size_t recent_next = 0;

  // The receipt being written: its lines' business cases and its VAT rows.
  struct VatRow {
    std::uint32_t sum;
    std::uint32_t business_case = kUnknown;
    double amount = 0.0;  // convert_and_sum of the cell
    std::string problem;  // when the cell is no amount, with the line of lines_vat.csv
    std::size_t problem_line = 0;
  };
  bool is_open = false;
  std::string open_key;
  std::vector<std::pair<std::string, std::uint32_t>> open_lines;
  std::vector<VatRow> open_rows;
  std::vector<std::pair<std::string, std::size_t>> waiting_rows;  // by POS_ZEILE, index into open_rows

  enum class Type { beleg, other, unknown };

  Type type_of(const std::string& key) const {
    for (const auto& receipt : recent)
      if (receipt.beleg && receipt.key == key) return Type::beleg;
    return beleg.maybe_contains(detail::hash_text(key)) ? Type::unknown : Type::other;
  }

  // False when the tally must give up.
  bool receipt_row(const std::string& key, bool is_beleg) {
    RecentReceipt& slot = recent[recent_next];
    recent_next = (recent_next + 1) % kRecent;
    slot.key = key;
    slot.beleg = is_beleg;
    if (!is_beleg) return true;
    const std::uint64_t hash = detail::hash_text(key);
    if (passed_over.maybe_contains(hash)) return false;
    beleg.insert(hash);
    return true;
  }

  static void add(LineSum& entry, const VatRow& row) {
    if (row.problem.empty()) {
      entry.sum += row.amount;
    } else if (entry.problem.empty()) {
      entry.problem = row.problem;
      entry.problem_line = row.problem_line;
    }
  }

  static LineSum& entry_in(LineSums& sums, const std::string& closing_key, const CaseName* names) {
    auto [it, fresh] = sums.try_emplace(line_sum_key(closing_key, names));
    if (fresh) it->second = new_line_sum(closing_key, names);
    return it->second;
  }

  const CaseName* names_of(const VatRow& row) const {
    return row.business_case == kUnknown ? nullptr : &case_names[row.business_case];
  }

  // Sums the receipt being written; false when the tally must give up.
  bool close_receipt() {
    if (!is_open) return true;
    is_open = false;
    if (open_rows.empty()) return true;
    const Type type = type_of(open_key);
    if (type == Type::unknown) return false;
    if (type == Type::other) {
      passed_over.insert(detail::hash_text(open_key));
    } else {
      for (const VatRow& row : open_rows) {
        const std::uint64_t pair = (std::uint64_t{row.sum} << 32) | row.business_case;
        LineSum*& entry = entries[pair];
        if (!entry) entry = &entry_in(sums, sum_keys[row.sum], names_of(row));
        add(*entry, row);
      }
    }
    open_rows.clear();
    return true;
  }

  // False when the tally must give up.
  bool open(const std::string& key) {
    if (is_open && key == open_key) return true;
    if (!close_receipt()) return false;
    is_open = true;
    open_key = key;
    open_lines.clear();
    open_rows.clear();
    waiting_rows.clear();
    return true;
  }

  // The sums with the receipt being written, which the next one would close.
  // False when the tally cannot tell them.
  bool final_sums(LineSums& out) const {
    out = sums;
    if (!is_open || open_rows.empty()) return true;
    const Type type = type_of(open_key);
    if (type == Type::unknown) return false;
    if (type == Type::beleg)
      for (const VatRow& row : open_rows) add(entry_in(out, sum_keys[row.sum], names_of(row)), row);
    return true;
  }
};

namespace {

// Where the run writes the column: the rows the tally sees are in the
// table's order.
constexpr std::size_t column_of(OutFile file, const ColumnHandle& handle) { return handle.at(file); }

// Splits a bare row at ";" into its first `wanted` cells (fewer when the
// row has fewer, at most `cells.size()`).
template <std::size_t N>
void split_row(std::string_view line, std::array<std::string_view, N>& cells, std::size_t& count, std::size_t wanted) {
  count = 0;
  std::size_t start = 0;
  while (count < N && count < wanted) {
    const std::size_t end = line.find(';', start);
    cells[count++] = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

struct TallyColumns {
  std::size_t cases_kasse = column_of(OutFile::businesscases, kKasse),
              cases_z_nr = column_of(OutFile::businesscases, kZNr),
              cases_type = column_of(OutFile::businesscases, kCaseType),
              cases_name = column_of(OutFile::businesscases, kCaseName),
              cases_agency = column_of(OutFile::businesscases, kAgency),
              cases_ust = column_of(OutFile::businesscases, kVatKey),
              cases_brutto = column_of(OutFile::businesscases, kCaseBrutto),
              tx_kasse = column_of(OutFile::transactions, kKasse), tx_z_nr = column_of(OutFile::transactions, kZNr),
              tx_bon_id = column_of(OutFile::transactions, kBonId),
              tx_bon_typ = column_of(OutFile::transactions, kBonTyp), lines_kasse = column_of(OutFile::lines, kKasse),
              lines_z_nr = column_of(OutFile::lines, kZNr), lines_bon_id = column_of(OutFile::lines, kBonId),
              lines_position = column_of(OutFile::lines, kPosZeile), lines_type = column_of(OutFile::lines, kCaseType),
              lines_name = column_of(OutFile::lines, kCaseName), lines_agency = column_of(OutFile::lines, kAgency),
              vat_kasse = column_of(OutFile::lines_vat, kKasse), vat_z_nr = column_of(OutFile::lines_vat, kZNr),
              vat_bon_id = column_of(OutFile::lines_vat, kBonId),
              vat_position = column_of(OutFile::lines_vat, kPosZeile), vat_ust = column_of(OutFile::lines_vat, kVatKey),
              vat_brutto = column_of(OutFile::lines_vat, kLineBrutto);

  // The cells read of a row of `file`: as far as the last one.
  std::size_t wanted(OutFile file) const {
    switch (file) {
      case OutFile::businesscases:
        return 1 + std::max({cases_kasse, cases_z_nr, cases_type, cases_name, cases_agency, cases_ust, cases_brutto});
      case OutFile::transactions: return 1 + std::max({tx_kasse, tx_z_nr, tx_bon_id, tx_bon_typ});
      case OutFile::lines:
        return 1 +
               std::max({lines_kasse, lines_z_nr, lines_bon_id, lines_position, lines_type, lines_name, lines_agency});
      default: return 1 + std::max({vat_kasse, vat_z_nr, vat_bon_id, vat_position, vat_ust, vat_brutto});
    }
  }
};

const TallyColumns& tally_columns() {
  static const TallyColumns columns;
  return columns;
}

}  // namespace

CrossCheckTally::CrossCheckTally() : figures_(std::make_unique<Figures>()) {}
CrossCheckTally::~CrossCheckTally() = default;

void CrossCheckTally::row(OutFile file, std::string_view line, bool bare) {
  if (file != OutFile::businesscases && file != OutFile::transactions && file != OutFile::lines &&
      file != OutFile::lines_vat)
    return;
  if (!usable_) return;
  const TallyColumns& at = tally_columns();
  // Only as far as the last cell read. A row in quotes is read as the files
  // are read back.
  constexpr std::size_t kCells = 24;
  std::array<std::string_view, kCells> cells;
  std::size_t count = 0;
  if (bare) {
    split_row(line, cells, count, at.wanted(file));
  } else {
    CsvReader reader(line);
    if (!reader.next(quoted_cells_)) quoted_cells_.clear();
    for (; count < kCells && count < quoted_cells_.size(); ++count) cells[count] = quoted_cells_[count];
  }
  if (count < at.wanted(file)) {
    // Not a row this program writes: the files are read back instead.
    usable_ = false;
    figures_ = std::make_unique<Figures>();
    return;
  }
  // The keys are put together in one reused text, so that a row whose
  // receipt or sum key is known already allocates nothing.
  auto key = [this](std::initializer_list<std::string_view> parts) -> const std::string& {
    key_.clear();
    bool first = true;
    for (auto part : parts) {
      if (!first) key_.push_back(kKeySeparator);
      key_.append(part);
      first = false;
    }
    return key_;
  };
  Figures& f = *figures_;
  auto give_up = [this] {
    usable_ = false;
    figures_ = std::make_unique<Figures>();
  };
  if (file == OutFile::businesscases) {
    f.cases.push_back(
        {std::string(cells[at.cases_kasse]),
         std::string(cells[at.cases_z_nr]),
         std::string(cells[at.cases_ust]),
         std::string(cells[at.cases_brutto]),
         {std::string(cells[at.cases_type]), std::string(cells[at.cases_name]), std::string(cells[at.cases_agency])}});
  } else if (file == OutFile::transactions) {
    const bool beleg = cells[at.tx_bon_typ] == "Beleg" && !cells[at.tx_bon_id].empty();
    if (!f.receipt_row(key({cells[at.tx_kasse], cells[at.tx_z_nr], cells[at.tx_bon_id]}), beleg)) give_up();
  } else if (file == OutFile::lines) {
    if (!f.open(key({cells[at.lines_kasse], cells[at.lines_z_nr], cells[at.lines_bon_id]}))) return give_up();
    auto [it, added] = f.case_ids.try_emplace(key({cells[at.lines_type], cells[at.lines_name], cells[at.lines_agency]}),
                                              static_cast<std::uint32_t>(f.case_names.size()));
    if (added)
      f.case_names.push_back(
          {std::string(cells[at.lines_type]), std::string(cells[at.lines_name]), std::string(cells[at.lines_agency])});
    const std::string_view position = cells[at.lines_position];
    for (const auto& [open_position, business_case] : f.open_lines)
      if (open_position == position) return;  // a line given twice: its first row counts
    f.open_lines.emplace_back(position, it->second);
    auto waiting = f.waiting_rows.begin();
    while (waiting != f.waiting_rows.end()) {
      if (waiting->first == position) {
        f.open_rows[waiting->second].business_case = it->second;
        waiting = f.waiting_rows.erase(waiting);
      } else {
        ++waiting;
      }
    }
  } else {
    ++f.vat_lines;
    const std::string_view kasse = cells[at.vat_kasse], z_nr = cells[at.vat_z_nr], ust = cells[at.vat_ust];
    if (!f.open(key({kasse, z_nr, cells[at.vat_bon_id]}))) return give_up();
    Figures::VatRow row{0};
    auto [it, added] = f.sum_ids.try_emplace(key({kasse, z_nr, ust}), static_cast<std::uint32_t>(f.sum_keys.size()));
    if (added) f.sum_keys.push_back(closing_and_key(kasse, z_nr, ust));
    row.sum = it->second;
    const std::string_view brutto = cells[at.vat_brutto];
    try {
      row.amount = cell_amount(brutto);
    } catch (const FieldError&) {
      row.problem = vat_cell_problem(brutto, f.vat_lines);
      row.problem_line = f.vat_lines;
    }
    const std::string_view position = cells[at.vat_position];
    for (const auto& [open_position, business_case] : f.open_lines)
      if (open_position == position) row.business_case = business_case;
    if (row.business_case == Figures::kUnknown) f.waiting_rows.emplace_back(position, f.open_rows.size());
    f.open_rows.push_back(std::move(row));
  }
}

bool CrossCheckTally::usable() const {
  LineSums sums;
  return usable_ && figures_->final_sums(sums);
}

namespace {

// The same cells as read_tables gives, from a usable tally.
void tables_of_tally(const CrossCheckTally::Figures& f, std::vector<BusinessCase>& cases, LineSums& sums) {
  cases = f.cases;
  f.final_sums(sums);
}

// Where the business cases of a Z number and VAT key are compared: with
// the lines of the same business case, as far as the lines tell it. Lines
// without a row in lines.csv leave their business case unknown, so all
// business cases of that key are compared together with all its lines; a
// GV_NAME or AGENTUR_ID that a line or a business case of the group leaves
// empty does not tell business cases apart either, so they are compared
// summed over it.
class Groups {
 public:
  Groups(const std::vector<BusinessCase>& cases, const LineSums& sums) {
    for (const auto& [key, sum] : sums)
      if (!sum.known) unknown_.insert(sum.closing_key);
    // The agencies first: a name is told apart within an agency's group.
    each_named(cases, sums, [this](const std::string& closing_key, const CaseName& names) {
      if (names.agency.empty()) untold_agency_.insert(type_group(closing_key, names));
    });
    each_named(cases, sums, [this](const std::string& closing_key, const CaseName& names) {
      if (names.name.empty()) untold_name_.insert(agency_group(closing_key, names));
    });
  }

  // The group of a business case or of lines (`names` null: lines whose
  // business case is not known).
  std::string of(const std::string& closing_key, const CaseName* names) const {
    if (!names || unknown_.count(closing_key)) return closing_key;
    const std::string group = agency_group(closing_key, *names);
    return untold_name_.count(group) ? group : group + kKeySeparator + names->name;
  }

 private:
  // Every business case, and every line of a known business case, of a key
  // whose lines all name theirs.
  template <typename Visit>
  void each_named(const std::vector<BusinessCase>& cases, const LineSums& sums, Visit visit) const {
    for (const auto& bc : cases) {
      const std::string closing_key = closing_and_key(bc.z_kasse_id, bc.z_nr, bc.ust);
      if (!unknown_.count(closing_key)) visit(closing_key, bc.names);
    }
    for (const auto& [key, sum] : sums)
      if (sum.known && !unknown_.count(sum.closing_key)) visit(sum.closing_key, sum.names);
  }

  static std::string type_group(const std::string& closing_key, const CaseName& names) {
    return closing_key + kKeySeparator + names.type;
  }

  std::string agency_group(const std::string& closing_key, const CaseName& names) const {
    const std::string group = type_group(closing_key, names);
    return group + kKeySeparator + (untold_agency_.count(group) ? std::string("*") : key_of(names.agency));
  }

  std::set<std::string> unknown_;        // keys with lines whose business case is not known
  std::set<std::string> untold_agency_;  // type groups where an AGENTUR_ID is empty
  std::set<std::string> untold_name_;    // agency groups where a GV_NAME is empty
};

// The business cases and lines of one group, summed.
struct GroupSum {
  double stated = 0.0;
  std::string stated_problem;
  double lines = 0.0;
  std::string lines_problem;
  std::size_t lines_problem_line = 0;
};

// Sums the business cases and the lines into their groups; gives the group
// of each business case, in file order.
std::vector<const GroupSum*> sum_by_group(const std::vector<BusinessCase>& cases, const LineSums& sums,
                                          std::map<std::string, GroupSum>& by_group) {
  const Groups groups(cases, sums);
  std::vector<const GroupSum*> group_of_case;
  for (const auto& bc : cases) {
    GroupSum& group = by_group[groups.of(closing_and_key(bc.z_kasse_id, bc.z_nr, bc.ust), &bc.names)];
    group_of_case.push_back(&group);
    try {
      group.stated += convert2float(bc.brutto);
    } catch (const FieldError&) {
      if (group.stated_problem.empty()) group.stated_problem = "Z_UMS_BRUTTO \"" + bc.brutto + "\" is not an amount";
    }
  }
  for (const auto& [key, sum] : sums) {
    const auto group = by_group.find(groups.of(sum.closing_key, sum.known ? &sum.names : nullptr));
    if (group == by_group.end()) continue;  // lines of no business case
    GroupSum& g = group->second;
    g.lines += sum.sum;
    if (!sum.problem.empty() && (g.lines_problem.empty() || sum.problem_line < g.lines_problem_line)) {
      g.lines_problem = sum.problem;
      g.lines_problem_line = sum.problem_line;
    }
  }
  return group_of_case;
}

}  // namespace

std::vector<BusinessCaseCheck> cross_check_business_cases(const std::string& directory_prefix, std::string& skipped,
                                                          const CrossCheckTally* tally) {
  const std::string cases_path = directory_prefix + std::string(spec_of(OutFile::businesscases).name);
  const std::string vat_path = directory_prefix + std::string(spec_of(OutFile::lines_vat).name);
  print("reading: " + cases_path + " " + exists_text(cases_path) + " " + vat_path + " " + exists_text(vat_path));

  std::vector<BusinessCase> cases;
  LineSums sums;
  if (tally && tally->usable()) {
    tables_of_tally(tally->figures(), cases, sums);
  } else {
    try {
      read_tables(directory_prefix, cases, sums);
    } catch (const CsvError& e) {
      skipped = e.what();
      print("Business-case cross-check skipped: " + skipped);
      return {};
    }
  }

  std::map<std::string, GroupSum> by_group;
  const std::vector<const GroupSum*> group_of_case = sum_by_group(cases, sums, by_group);
  std::vector<BusinessCaseCheck> checks;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BusinessCase& bc = cases[i];
    const GroupSum& group = *group_of_case[i];
    const std::string pair = "Z_NR " + bc.z_nr + ", UST " + bc.ust;
    BusinessCaseCheck& check = checks.emplace_back(BusinessCaseCheck{bc.z_kasse_id, bc.z_nr, bc.ust, {}});
    const std::string& problem = !group.stated_problem.empty() ? group.stated_problem : group.lines_problem;
    if (!problem.empty()) {
      print("Cannot check " + pair + ": " + problem);
      check.result.state = Comparison::State::not_checkable;
      check.result.problem = problem;
      continue;
    }
    const double stated = round2(group.stated);
    const double lines = round2(group.lines);
    if (stated == lines) {
      print("Looking good for " + pair);
    } else {
      const double difference = round2(stated - lines);
      print("Not adding up for " + pair + " . Difference of " + text_form(difference));
      check.result.state = Comparison::State::difference;
      check.result.difference_cents = cents(difference);
    }
  }
  return checks;
}

}  // namespace pc
