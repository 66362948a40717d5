/*
 * Checks a run's amounts in two ways: each closing's cash and full totals against the sum of their
 * parts, and each business case's stated gross amount against the VAT rows of its receipts.
 * reconcile drives both and turns the results into verdicts and counts. The cross-check takes its
 * cells from a CrossCheckTally that was fed the rows, or reads the three files when there is no
 * usable tally; both routes must build the same keys and add in the same order to agree. Amounts
 * are compared after rounding to the cent, and whatever cannot be checked counts as a difference.
 */
#include "after_run/reconciliation.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "fileset/csv_table.h"
#include "fileset/field_format.h"
#include "fileset/file_table.h"
#include "json/text_form.h"
#include "report/console.h"
#include "report/run_log.h"

namespace pc {

namespace {

// Correctly rounded from the exact binary value, ties to even: the same
// rounding as the amounts in the output files.
std::string two_decimals(double d) {
  // The largest finite double has 309 digits before the point; with sign, point, two decimals and
  // the terminator that is 314 characters, so the buffer never cuts a number short.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", d);
  return buf;
}

// Goes through the text and back, which gives every amount of the same cent value the same double
// and makes == usable on results. 0.1 + 0.2 becomes "0.30" and then 0.3. Infinity and NaN are
// handed back unchanged.
double round2(double d) {
  if (!std::isfinite(d)) return d;
  return std::strtod(two_decimals(d).c_str(), nullptr);
}

// Totals and parts are compared to the cent: sums that differ only in the
// last bits of their binary form (0.1 + 0.2 against 0.3) match.
std::string verdict(const scratch::FileTotals& t, const char* label, const char* match, const char* difference_before,
                    const char* difference_after) {
  // A problem outranks the figures: the sums of an unreadable amount are not compared at all.
  if (!t.problem.empty()) return std::string(label) + " nicht prüfbar: " + t.problem;
  if (round2(t.parts) == round2(t.total)) return match;
  // Parts minus total, so a positive figure means the parts exceed the total: parts of 102.50
  // against 100.00 give "Differenz von 2.50€".
  return difference_before + two_decimals(t.parts - t.total) + difference_after;
}

void print(const std::string& text) { console_line(text); }

// These two texts are also what sum_check compares against to count differences, so a match must
// be worded through the constants and nowhere by hand.
constexpr const char* kCashMatch = "Bar Beträge passen";
constexpr const char* kFullMatch = "Gesamt Beträge passen";

std::string cash_verdict(const scratch::ClosingFigures& c) {
  return verdict(c.cash, "Bar Beträge", kCashMatch, "Differenz von ", "€ in den Bar Beträgen");
}

// The difference text holds a line feed, so one verdict can cover two lines; reconcile splits it
// again.
std::string full_verdict(const scratch::ClosingFigures& c) {
  return verdict(c.full, "Gesamt Beträge", kFullMatch, "Differenz von ",
                 "€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?");
}

// Rounds instead of truncating, because the product can fall just short: 0.29 * 100.0 is
// 28.999999999999996 and must become 29, not 28.
long long cents(double rounded) { return std::llround(rounded * 100.0); }

// The verdict in figures, on the same rounding as its words.
Comparison comparison(const scratch::FileTotals& t) {
  // Left as constructed when both sides agree; only a problem or a difference changes the state.
  Comparison c;
  if (!t.problem.empty()) {
    c.state = Comparison::State::not_checkable;
    c.problem = t.problem;
  } else if (round2(t.parts) != round2(t.total)) {
    c.state = Comparison::State::difference;
    // Has the same sign as the worded verdict, parts minus total. The difference is rounded again
    // because subtracting brings back binary remainders.
    c.difference_cents = cents(round2(t.parts - t.total));
  }
  return c;
}

}  // namespace

std::vector<std::string> sum_check_lines(const std::vector<scratch::ClosingFigures>& closings) {
  std::vector<std::string> lines;
  if (closings.empty()) {
    lines.emplace_back("Nichts abzugleichen: kein Kassenabschluss dieses Laufs hat Summen geliefert");
    return lines;
  }
  for (const auto& c : closings) {
    // The heading appears only when several closings have to be told apart.
    if (closings.size() > 1) lines.push_back("Kassenabschluss " + c.z_nr + " der Kasse " + c.z_kasse_id + ":");
    lines.push_back(cash_verdict(c));
    lines.push_back(full_verdict(c));
  }
  return lines;
}

// Prints the verdicts, writes the same lines to the log file and returns how many verdicts are not
// a match, at most two per closing. Trouble with the file is reported but does not change the
// count.
std::size_t sum_check(const std::string& directory_prefix, const std::vector<scratch::ClosingFigures>& closings) {
  // The two are joined as they stand, so a prefix that names a folder must end with its separator.
  const std::string path = directory_prefix + kSumCheckFile;
  std::FILE* log = std::fopen(path.c_str(), "w");
  if (!log) {
    const std::string message = path + " kann nicht geschrieben werden: " + std::strerror(errno);
    runlog::warning(message);
    print(message);
  }
  bool written = log != nullptr;
  for (const auto& line : sum_check_lines(closings)) {
    print(line);
    if (log) {
      // The write stands before `&& written`, so each line is still attempted after a failure,
      // while an earlier failure stays remembered.
      written = std::fputs(line.c_str(), log) >= 0 && written;
      written = std::fputc('\n', log) != EOF && written;
    }
  }
  if (log) {
    // Closing flushes the buffer, so a full disk may show only now. It also comes first in the
    // expression, so the file is closed even when a write has failed.
    written = std::fclose(log) == 0 && written;
    if (!written) {
      const std::string message = path + " kann nicht vollständig geschrieben werden";
      runlog::warning(message);
      print(message);
    }
  }
  std::size_t differences = 0;
  for (const auto& c : closings) {
    // Decided by the wording: a closing that could not be checked differs from the match text as
    // well and is counted.
    if (cash_verdict(c) != kCashMatch) ++differences;
    if (full_verdict(c) != kFullMatch) ++differences;
  }
  return differences;
}

namespace {

// A key cell compared as a number where it reads as one (5 and 5.0 meet),
// else as text.
std::string key_of(const std::string& cell) {
  // The prefix keeps numbers and texts apart: the cell "n5" becomes "tn5" and cannot meet the
  // number 5. Adding 0.0 turns a negative zero into a plain one, so "-0" and "0" share a key.
  double d = 0.0;
  if (parse_decimal(cell, d) && std::isfinite(d)) return "n" + text_form(d + 0.0);
  return "t" + cell;
}

// Stands between the parts of a key so that "1" and "23" do not run together into the same text as
// "12" and "3".
constexpr char kKeySeparator = '\x1f';

std::string join_key(const std::string& a, const std::string& b, const std::string& c) {
  std::string key;
  key.reserve(a.size() + b.size() + c.size() + 2);
  key.append(a).push_back(kKeySeparator);
  key.append(b).push_back(kKeySeparator);
  key.append(c);
  return key;
}

// Looks the column up in the header actually read. The CsvError for a missing one makes
// cross_check_business_cases skip the whole cross-check.
std::size_t column(const CsvTable& table, OutFile file, const char* name) {
  auto i = find_column(table.header(), name);
  if (!i) throw CsvError(std::string(spec_of(file).name) + " has no column " + name);
  return *i;
}

// Once `problem` is set the sum is no longer added to and no longer used; the business case
// becomes not checkable.
struct ReceiptSum {
  double sum = 0.0;
  std::string problem;  // a cell that could not be read
};

// Keeps the cells as written for messages and results, and beside them the key in which equal
// numbers meet.
struct BusinessCase {
  std::string z_kasse_id;
  std::string z_nr;
  std::string ust;
  std::string brutto;
  std::string key;
};

// convert_and_sum of one cell, without a list around it.
double cell_amount(std::string_view cell) {
  // Blank cells and NaN count as 0.0. A cell that is no amount raises FieldError, which the caller
  // must catch.
  double sum = 0.0;
  // An empty cell stands for a value that was never written.
  if (cell.find_first_not_of(" \t") == std::string_view::npos) return sum;
  const double d = convert2float(cell);
  if (std::isnan(d)) return sum;
  sum += d;
  return sum;
}

std::string vat_cell_problem(const std::string& cell, std::size_t line) {
  return "BON_BRUTTO \"" + cell + "\" on line " + std::to_string(line) + " of " +
         std::string(spec_of(OutFile::transactions_vat).name) + " is not an amount";
}

const char* exists_text(const std::string& path) {
  // With the error code this form does not throw; a path that cannot be examined reads as "False".
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? "True" : "False";
}

}  // namespace

namespace {

using ReceiptSums = std::unordered_map<std::string, ReceiptSum>;

// The cells of the three tables the cross-check needs, read from the files.
// Throws CsvError.
void read_tables(const std::string& cases_path, const std::string& receipts_path, const std::string& vat_path,
                 std::vector<BusinessCase>& cases, ReceiptSums& sums) {
  std::vector<std::string> row;
  {
    // Each table has a block of its own, so the text of one file is released before the next is
    // read.
    const std::string text = read_table_file(cases_path);
    CsvTable table(text);
    const auto kasse = column(table, OutFile::businesscases, "Z_KASSE_ID");
    const auto z_nr = column(table, OutFile::businesscases, "Z_NR");
    const auto ust = column(table, OutFile::businesscases, "UST_SCHLUESSEL");
    const auto brutto = column(table, OutFile::businesscases, "Z_UMS_BRUTTO");
    while (table.next_row(row))
      cases.push_back({row[kasse], row[z_nr], row[ust], row[brutto],
                       join_key(key_of(row[kasse]), key_of(row[z_nr]), key_of(row[ust]))});
  }

  // The receipts of type "Beleg", by closing and receipt id. Ids are
  // compared as text, so T-17 or a UUID work as well as 17.
  std::unordered_set<std::string> receipts;
  {
    const std::string text = read_table_file(receipts_path);
    CsvTable table(text);
    const auto kasse = column(table, OutFile::transactions, "Z_KASSE_ID");
    const auto z_nr = column(table, OutFile::transactions, "Z_NR");
    const auto bon_id = column(table, OutFile::transactions, "BON_ID");
    // Only these receipts count. Their keys are the raw cells, unlike the sum keys: a VAT row must
    // repeat the register, Z number and receipt id exactly as the receipt has them.
    const auto bon_typ = column(table, OutFile::transactions, "BON_TYP");
    while (table.next_row(row))
      if (row[bon_typ] == "Beleg" && !row[bon_id].empty()) receipts.insert(join_key(row[kasse], row[z_nr], row[bon_id]));
  }

  // BON_BRUTTO of their VAT rows, summed per cash register, Z number and
  // VAT key in file order; empty cells are left out.
  {
    const std::string text = read_table_file(vat_path);
    CsvTable table(text);
    const auto kasse = column(table, OutFile::transactions_vat, "Z_KASSE_ID");
    const auto z_nr = column(table, OutFile::transactions_vat, "Z_NR");
    const auto bon_id = column(table, OutFile::transactions_vat, "BON_ID");
    const auto ust = column(table, OutFile::transactions_vat, "UST_SCHLUESSEL");
    const auto brutto = column(table, OutFile::transactions_vat, "BON_BRUTTO");
    while (table.next_row(row)) {
      // Comes before the amount is read, so an unreadable amount on a receipt that does not count
      // causes no problem.
      if (!receipts.count(join_key(row[kasse], row[z_nr], row[bon_id]))) continue;
      auto& entry = sums[join_key(key_of(row[kasse]), key_of(row[z_nr]), key_of(row[ust]))];
      // The first bad cell settles this sum; later rows neither add to it nor replace the message.
      if (!entry.problem.empty()) continue;
      try {
        entry.sum += convert_and_sum({row[brutto]});
      } catch (const FieldError&) {
        entry.problem = vat_cell_problem(row[brutto], table.line());
      }
    }
  }
}

}  // namespace

// The tally keeps the business cases as their cells, the receipts of type
// "Beleg" and every VAT row in file order with its amount already read;
// which VAT rows count is known only at the end, when every receipt is.
struct CrossCheckTally::Figures {
  std::vector<BusinessCase> cases;
  std::unordered_map<std::string, std::uint32_t> receipt_ids;  // closing and receipt id -> number
  // Stays false until a row of the receipts file says "Beleg". A VAT row may therefore arrive
  // before its receipt.
  std::vector<bool> beleg;                                     // by receipt number
  // Spares working out key_of for every row. "5" and "5.0" get two numbers here, but their texts
  // in sum_keys are equal, so tables_of_tally adds both into one sum.
  std::unordered_map<std::string, std::uint32_t> sum_ids;      // raw cells -> number of the sum key
  std::vector<std::string> sum_keys;                           // by number
  struct VatRow {
    std::uint32_t receipt;
    std::uint32_t sum;
    double amount;            // convert_and_sum of the cell
    // Zero means that the amount was read, which is why the index is stored one higher.
    std::size_t problem = 0;  // 1 + index into `problems` when the cell is no amount
  };
  std::vector<VatRow> vat_rows;
  std::vector<std::string> problems;
  std::size_t vat_lines = 1;  // the header

  std::uint32_t receipt(const std::string& key) {
    // A new key gets the current size of `beleg` as its number, and the flag is appended at once;
    // the two containers must grow together for numbers to stay valid indexes.
    auto [it, added] = receipt_ids.try_emplace(key, static_cast<std::uint32_t>(beleg.size()));
    if (added) beleg.push_back(false);
    return it->second;
  }
};

namespace {

struct ColumnsOf {
  std::size_t kasse, z_nr, a, b, c;
};

// Takes the position from the file's specification, not from a header, so rows given to the tally
// must have their cells in that order. A missing column is an error in the program, hence
// logic_error.
std::size_t column_of(OutFile file, std::string_view name) {
  const auto& columns = spec_of(file).columns;
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == name) return i;
  throw std::logic_error(std::string(spec_of(file).name) + " has no column " + std::string(name));
}

// Splits a bare row at ";" into its first `wanted` cells (fewer when the
// row has fewer, at most `cells.size()`).
template <std::size_t N>
void split_row(std::string_view line, std::array<std::string_view, N>& cells, std::size_t& count, std::size_t wanted) {
  // The cells are views into `line` and are valid only as long as it is. Empty cells are kept:
  // "a;;b" gives "a", "" and "b", and "a;" gives "a" and "".
  count = 0;
  std::size_t start = 0;
  while (count < N && count < wanted) {
    const std::size_t end = line.find(';', start);
    cells[count++] = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

CrossCheckTally::CrossCheckTally() : figures_(std::make_unique<Figures>()) {}
// Defined here and not in the class, because unique_ptr needs the complete Figures to destroy it.
CrossCheckTally::~CrossCheckTally() = default;

void CrossCheckTally::row(OutFile file, std::string_view line, bool bare) {
  if (file != OutFile::businesscases && file != OutFile::transactions && file != OutFile::transactions_vat) return;
  if (!usable_) return;
  if (!bare) {
    // A row that is not bare cannot be split at every ";". One such row in these three files ends
    // the tally: the figures are dropped, later rows are ignored, and the cross-check reads the
    // files instead.
    usable_ = false;
    figures_ = std::make_unique<Figures>();
    return;
  }
  // Looked up on the first row that gets this far and kept for all later ones.
  static const std::size_t cases_kasse = column_of(OutFile::businesscases, "Z_KASSE_ID"),
                           cases_z_nr = column_of(OutFile::businesscases, "Z_NR"),
                           cases_ust = column_of(OutFile::businesscases, "UST_SCHLUESSEL"),
                           cases_brutto = column_of(OutFile::businesscases, "Z_UMS_BRUTTO"),
                           tx_kasse = column_of(OutFile::transactions, "Z_KASSE_ID"),
                           tx_z_nr = column_of(OutFile::transactions, "Z_NR"),
                           tx_bon_id = column_of(OutFile::transactions, "BON_ID"),
                           tx_bon_typ = column_of(OutFile::transactions, "BON_TYP"),
                           vat_kasse = column_of(OutFile::transactions_vat, "Z_KASSE_ID"),
                           vat_z_nr = column_of(OutFile::transactions_vat, "Z_NR"),
                           vat_bon_id = column_of(OutFile::transactions_vat, "BON_ID"),
                           vat_ust = column_of(OutFile::transactions_vat, "UST_SCHLUESSEL"),
                           vat_brutto = column_of(OutFile::transactions_vat, "BON_BRUTTO");
  // Only as far as the last cell read.
  constexpr std::size_t kCells = 24;
  // Bounds what split_row can deliver: a needed column at index 24 or beyond would make cell()
  // throw.
  std::array<std::string_view, kCells> cells;
  std::size_t count = 0;
  // One more than the highest index needed: a last column at index 5 takes 6 cells.
  split_row(line, cells, count,
            1 + (file == OutFile::businesscases ? std::max({cases_kasse, cases_z_nr, cases_ust, cases_brutto})
                 : file == OutFile::transactions ? std::max({tx_kasse, tx_z_nr, tx_bon_id, tx_bon_typ})
                                                 : std::max({vat_kasse, vat_z_nr, vat_bon_id, vat_ust, vat_brutto})));
  auto cell = [&](std::size_t i) {
    if (i >= count) throw std::logic_error("a written row lacks a column the cross-check reads");
    return cells[i];
  };
  // The keys are put together in one reused text, so that a row whose
  // receipt or sum key is known already allocates nothing.
  auto key = [this](std::string_view a, std::string_view b, std::string_view c) -> const std::string& {
    // Returns a reference to the one shared text, which the next call overwrites. Each result must
    // be used up before key is called again, as the lookups below do.
    key_.assign(a).push_back(kKeySeparator);
    key_.append(b).push_back(kKeySeparator);
    key_.append(c);
    return key_;
  };
  Figures& f = *figures_;
  if (file == OutFile::businesscases) {
    const std::string kasse(cell(cases_kasse)), z_nr(cell(cases_z_nr)), ust(cell(cases_ust));
    f.cases.push_back(
        {kasse, z_nr, ust, std::string(cell(cases_brutto)), join_key(key_of(kasse), key_of(z_nr), key_of(ust))});
  } else if (file == OutFile::transactions) {
    const std::uint32_t id = f.receipt(key(cell(tx_kasse), cell(tx_z_nr), cell(tx_bon_id)));
    // The flag is only ever set, so one row of type "Beleg" is enough, just as inserting into the
    // set in read_tables. An empty receipt id does not count there either.
    if (cell(tx_bon_typ) == "Beleg" && !cell(tx_bon_id).empty()) f.beleg[id] = true;
  } else {
    // Counts every VAT row, including those whose receipt turns out not to count, so that messages
    // name the right line.
    ++f.vat_lines;
    const std::string_view kasse = cell(vat_kasse), z_nr = cell(vat_z_nr), ust = cell(vat_ust);
    Figures::VatRow row{f.receipt(key(kasse, z_nr, cell(vat_bon_id))), 0, 0.0};
    auto [it, added] = f.sum_ids.try_emplace(key(kasse, z_nr, ust), static_cast<std::uint32_t>(f.sum_keys.size()));
    if (added)
      f.sum_keys.push_back(
          join_key(key_of(std::string(kasse)), key_of(std::string(z_nr)), key_of(std::string(ust))));
    row.sum = it->second;
    const std::string_view brutto = cell(vat_brutto);
    try {
      row.amount = cell_amount(brutto);
    } catch (const FieldError&) {
      // Kept rather than reported, since it is not yet known whether this receipt counts. The size
      // after the push is index plus one: the first problem, at index 0, is stored as 1.
      f.problems.push_back(vat_cell_problem(std::string(brutto), f.vat_lines));
      row.problem = f.problems.size();
    }
    f.vat_rows.push_back(row);
  }
}

namespace {

// The same cells as read_tables gives, from the tally.
void tables_of_tally(const CrossCheckTally::Figures& f, std::vector<BusinessCase>& cases, ReceiptSums& sums) {
  cases = f.cases;
  // Walks the rows in file order and adds them as read_tables does, so that the binary sums come
  // out alike on both routes.
  for (const auto& row : f.vat_rows) {
    if (!f.beleg[row.receipt]) continue;
    auto& entry = sums[f.sum_keys[row.sum]];
    if (!entry.problem.empty()) continue;
    if (row.problem) entry.problem = f.problems[row.problem - 1];
    else entry.sum += row.amount;
  }
}

}  // namespace

std::vector<BusinessCaseCheck> cross_check_business_cases(const std::string& directory_prefix, std::string& skipped,
                                                          const CrossCheckTally* tally) {
  const std::string cases_path = directory_prefix + std::string(spec_of(OutFile::businesscases).name);
  const std::string receipts_path = directory_prefix + std::string(spec_of(OutFile::transactions).name);
  const std::string vat_path = directory_prefix + std::string(spec_of(OutFile::transactions_vat).name);
  print("reading: " + cases_path + " " + exists_text(cases_path) + " " + vat_path + " " + exists_text(vat_path));

  std::vector<BusinessCase> cases;
  ReceiptSums sums;
  // With a usable tally the contents of the three files are not read here.
  if (tally && tally->usable()) {
    tables_of_tally(tally->figures(), cases, sums);
  } else {
    try {
      read_tables(cases_path, receipts_path, vat_path, cases, sums);
    } catch (const CsvError& e) {
      // An unreadable table gives up every business case, not just some: the caller gets an empty
      // list and the reason in `skipped`.
      skipped = e.what();
      print("Business-case cross-check skipped: " + skipped);
      return {};
    }
  }

  std::vector<BusinessCaseCheck> checks;
  for (const auto& bc : cases) {
    const std::string pair = "Z_NR " + bc.z_nr + ", UST " + bc.ust;
    // The reference stays valid because nothing else is appended to `checks` within this pass of
    // the loop. The result keeps its initial state unless a problem or a difference is found.
    BusinessCaseCheck& check = checks.emplace_back(BusinessCaseCheck{bc.z_kasse_id, bc.z_nr, bc.ust, {}});
    auto cannot_check = [&check, &pair](std::string problem) {
      print("Cannot check " + pair + ": " + problem);
      check.result.state = Comparison::State::not_checkable;
      check.result.problem = std::move(problem);
    };
    double stated = 0.0;
    try {
      stated = round2(convert2float(bc.brutto));
    } catch (const FieldError&) {
      cannot_check("Z_UMS_BRUTTO \"" + bc.brutto + "\" is not an amount");
      continue;
    }
    // A business case without any counted VAT row is compared with zero, so a stated 0.00 fits and
    // any other amount is a difference in full.
    double receipts_sum = 0.0;
    if (auto it = sums.find(bc.key); it != sums.end()) {
      if (!it->second.problem.empty()) {
        cannot_check(it->second.problem);
        continue;
      }
      // Rounded once, after adding up, not row by row.
      receipts_sum = round2(it->second.sum);
    }
    if (stated == receipts_sum) {
      print("Looking good for " + pair);
    } else {
      // Stated minus receipts: 119.00 against 100.00 gives 19.00, or 1900 cents. Rounding again
      // removes the remainder of the subtraction, as in 0.3 - 0.1, which is not exactly 0.2.
      const double difference = round2(stated - receipts_sum);
      print("Not adding up for " + pair + " . Difference of " + text_form(difference));
      check.result.state = Comparison::State::difference;
      check.result.difference_cents = cents(difference);
    }
  }
  return checks;
}

// Finishes the totals first, as both the worded lines and the figures come from the closings this
// yields. Problems met on the way are logged, printed and added to the number of sum differences.
Verdicts reconcile(const std::string& directory_prefix, scratch::RunTotals& totals, const CrossCheckTally* tally) {
  std::vector<std::string> problems;
  auto closings = totals.finish(problems);
  for (const auto& p : problems) {
    runlog::warning(p);
    print(p);
  }
  Verdicts verdicts;
  for (const auto& lines : sum_check_lines(closings)) {
    // A two-line verdict is one entry holding a line feed.
    std::size_t start = 0;
    // Puts out each part that ends in a line feed; the rest follows after the loop. A verdict
    // without a line feed skips the loop and is added whole.
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
      verdicts.sum_check.push_back(lines.substr(start, end - start));
    verdicts.sum_check.push_back(lines.substr(start));
  }
  verdicts.sum_differences = sum_check(directory_prefix, closings) + problems.size();
  for (const auto& c : closings)
    verdicts.closings.push_back({c.z_kasse_id, c.z_nr, comparison(c.cash), comparison(c.full)});
  verdicts.business_cases = cross_check_business_cases(directory_prefix, verdicts.cross_check_skipped, tally);
  // A skipped cross-check counts as one difference, so it cannot pass for a match. The list of
  // checks is empty then, and the loop below adds nothing.
  if (!verdicts.cross_check_skipped.empty()) verdicts.cross_differences = 1;
  for (const auto& check : verdicts.business_cases)
    if (check.result.state != Comparison::State::match) ++verdicts.cross_differences;
  return verdicts;
}

}  // namespace pc
