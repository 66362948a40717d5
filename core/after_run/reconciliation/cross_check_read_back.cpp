// The cross-check's cells read back from the written files: the exact path.
// It is taken when the tally of the rows as they were written gave up (a
// row in quotes it could not split, a receipt id given twice so that which
// rows count is only known at the end, a hash that matched by chance), or
// when the cross-check runs on a folder without a run before it. It reads
// each of the four tables once, whole, and keeps every "Beleg" receipt's key
// and every line's business case as text: exact at any size, at the cost of
// memory in proportion to the receipts.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "after_run/reconciliation/cross_check_cells.h"
#include "fileset/csv_table.h"
#include "fileset/file_table.h"

namespace pc::detail::cross_check {

namespace {

std::size_t column(const CsvTable& table, OutFile file, const ColumnHandle& handle) {
  auto i = find_column(table.header(), handle.name);
  if (!i) throw CsvError(std::string(spec_of(file).name) + " has no column " + std::string(handle.name));
  return *i;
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
}  // namespace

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

}  // namespace pc::detail::cross_check
