// The cross-check's cells taken from the rows as the run writes them, so
// that a conversion need not read four of its files back. A bare row's cells
// come from where its builder ended each field, so the row is not split
// again; a row in quotes is read as the files are read. It sums the VAT
// rows of a receipt when the receipt ends and keeps, per receipt, no more
// than its key in a ReceiptSet (a few bytes for a closing numbered in order,
// else a hash); when a hash cannot tell what the files would, it gives up
// and the files are read back (cross_check_read_back.cpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "after_run/reconciliation/cross_check_cells.h"
#include "fileset/csv_table.h"
#include "records/key_table.h"

namespace pc {

using namespace detail::cross_check;

namespace {

// A set of receipt keys (register, Z number and receipt id joined as text).
// A key whose id is a count (digits, no leading zero, at most eleven) is
// kept exactly, as the number of its register and Z number beside the
// count, in runs where the receipts come numbered in order, which costs a
// few bytes for a whole closing; any other key by a 64-bit hash, which may
// stand for another key. Whether a key is kept exactly depends on its text
// alone: its id is what follows its last separator, so two joins of
// different cells to one text are one key here as in the files.
class ReceiptSet {
 public:
  enum class Holds { no, yes, perhaps };

  // `closings` numbers the registers and Z numbers for every set of a
  // tally alike.
  using Closings = std::unordered_map<std::string, std::uint32_t>;

  void insert(Closings& closings, const std::string& key) {
    if (auto code = exact_code(closings, key)) {
      exact_.put({*code, {}}, 0);
    } else {
      hashed_.insert(detail::hash_text(key));
    }
  }

  Holds holds(Closings& closings, const std::string& key) const {
    if (auto code = exact_code(closings, key)) return exact_.find({*code, {}}) ? Holds::yes : Holds::no;
    return hashed_.maybe_contains(detail::hash_text(key)) ? Holds::perhaps : Holds::no;
  }

 private:
  // Past this many registers and Z numbers in a run, keys of new ones are
  // hashed: the numbers cost a text each.
  static constexpr std::size_t kMostClosings = 4096;

  static std::optional<std::uint64_t> exact_code(Closings& closings, const std::string& key) {
    const std::size_t cut = key.rfind(kKeySeparator);
    if (cut == std::string::npos) return std::nullopt;
    const std::string_view id = std::string_view(key).substr(cut + 1);
    if (id.empty() || id.size() > 11 || (id.size() > 1 && id[0] == '0')) return std::nullopt;
    std::uint64_t count = 0;
    for (char c : id) {
      if (c < '0' || c > '9') return std::nullopt;
      count = count * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The numbers are given as keys are first seen, whichever set asks,
    // so a key has one code for the whole run.
    const std::string closing = key.substr(0, cut);
    auto known = closings.find(closing);
    if (known == closings.end()) {
      if (closings.size() >= kMostClosings) return std::nullopt;
      known = closings.emplace(closing, static_cast<std::uint32_t>(closings.size())).first;
    }
    // Eleven digits stay below 2^37, and the closings below 2^23.
    return (((std::uint64_t{known->second} << 37) | count) << 2) | detail::kDigitsTag;
  }

  detail::KeyTable exact_;
  detail::HashSet hashed_;
};

}  // namespace

// The tally keeps the business cases as their cells and sums the VAT rows
// of the lines as they come, so that it holds no more per receipt than its
// key in a ReceiptSet. A line's VAT rows and its row in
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
  ReceiptSet beleg;
  ReceiptSet passed_over;
  // Asking a set may number a new register and Z number, which changes no
  // answer.
  mutable ReceiptSet::Closings closings;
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
    std::uint32_t sum = 0;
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
    switch (beleg.holds(closings, key)) {
      case ReceiptSet::Holds::yes: return Type::beleg;
      case ReceiptSet::Holds::perhaps: return Type::unknown;
      case ReceiptSet::Holds::no: break;
    }
    return Type::other;
  }

  // False when the tally must give up.
  bool receipt_row(const std::string& key, bool is_beleg) {
    RecentReceipt& slot = recent[recent_next];
    recent_next = (recent_next + 1) % kRecent;
    slot.key = key;
    slot.beleg = is_beleg;
    if (!is_beleg) return true;
    if (passed_over.holds(closings, key) != ReceiptSet::Holds::no) return false;
    beleg.insert(closings, key);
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
      passed_over.insert(closings, open_key);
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

namespace {

bool is_tallied(OutFile file) {
  return file == OutFile::businesscases || file == OutFile::transactions || file == OutFile::lines ||
         file == OutFile::lines_vat;
}

// Only as far as the last cell read.
constexpr std::size_t kCells = 24;

}  // namespace

void CrossCheckTally::give_up() {
  usable_ = false;
  figures_ = std::make_unique<Figures>();
}

void CrossCheckTally::row(const Record& record) {
  const OutFile file = record.file();
  if (!is_tallied(file) || !usable_) return;
  const std::size_t wanted = tally_columns().wanted(file);
  if (!record.bare() || record.kept_cells() < wanted || wanted > kCells) return row(file, record.line(), record.bare());
  std::array<std::string_view, kCells> cells;
  for (std::size_t i = 0; i < wanted; ++i) cells[i] = record.cell(i);
  take(file, cells.data(), wanted);
}

void CrossCheckTally::row(OutFile file, std::string_view line, bool bare) {
  if (!is_tallied(file) || !usable_) return;
  const TallyColumns& at = tally_columns();
  // A row in quotes is read as the files are read back.
  std::array<std::string_view, kCells> cells;
  std::size_t count = 0;
  if (bare) {
    split_row(line, cells, count, at.wanted(file));
  } else {
    CsvReader reader(line);
    if (!reader.next(quoted_cells_)) quoted_cells_.clear();
    for (; count < kCells && count < quoted_cells_.size(); ++count) cells[count] = quoted_cells_[count];
  }
  take(file, cells.data(), count);
}

void CrossCheckTally::take(OutFile file, const std::string_view* cells, std::size_t count) {
  const TallyColumns& at = tally_columns();
  if (count < at.wanted(file)) {
    // Not a row this program writes: the files are read back instead.
    give_up();
    return;
  }
  // The keys are put together in one reused text, so that a row whose
  // receipt or sum key is known already allocates nothing.
  auto key = [this](std::initializer_list<std::string_view> parts) -> const std::string& {
    key_.clear();
    append_key(key_, parts);
    return key_;
  };
  Figures& f = *figures_;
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
    Figures::VatRow row;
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
// The same cells as read_tables gives, from a usable tally.
void detail::cross_check::tables_of_tally(const CrossCheckTally::Figures& f, std::vector<BusinessCase>& cases,
                                          LineSums& sums) {
  cases = f.cases;
  f.final_sums(sums);
}

}  // namespace pc
