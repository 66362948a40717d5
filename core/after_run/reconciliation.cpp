#include "after_run/reconciliation.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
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
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", d);
  return buf;
}

double round2(double d) {
  if (!std::isfinite(d)) return d;
  return std::strtod(two_decimals(d).c_str(), nullptr);
}

// Totals and parts are compared to the cent: sums that differ only in the
// last bits of their binary form (0.1 + 0.2 against 0.3) match.
std::string verdict(const scratch::FileTotals& t, const char* label, const char* match, const char* difference_before,
                    const char* difference_after) {
  if (!t.problem.empty()) return std::string(label) + " nicht prüfbar: " + t.problem;
  if (round2(t.parts) == round2(t.total)) return match;
  return difference_before + two_decimals(t.parts - t.total) + difference_after;
}

void print(const std::string& text) { console_line(text); }

constexpr const char* kCashMatch = "Bar Beträge passen";
constexpr const char* kFullMatch = "Gesamt Beträge passen";

std::string cash_verdict(const scratch::ClosingFigures& c) {
  return verdict(c.cash, "Bar Beträge", kCashMatch, "Differenz von ", "€ in den Bar Beträgen");
}

std::string full_verdict(const scratch::ClosingFigures& c) {
  return verdict(c.full, "Gesamt Beträge", kFullMatch, "Differenz von ",
                 "€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?");
}

long long cents(double rounded) { return std::llround(rounded * 100.0); }

// The verdict in figures, on the same rounding as its words.
Comparison comparison(const scratch::FileTotals& t) {
  Comparison c;
  if (!t.problem.empty()) {
    c.state = Comparison::State::not_checkable;
    c.problem = t.problem;
  } else if (round2(t.parts) != round2(t.total)) {
    c.state = Comparison::State::difference;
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
    if (closings.size() > 1) lines.push_back("Kassenabschluss " + c.z_nr + " der Kasse " + c.z_kasse_id + ":");
    lines.push_back(cash_verdict(c));
    lines.push_back(full_verdict(c));
  }
  return lines;
}

std::size_t sum_check(const std::string& directory_prefix, const std::vector<scratch::ClosingFigures>& closings) {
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
      written = std::fputs(line.c_str(), log) >= 0 && written;
      written = std::fputc('\n', log) != EOF && written;
    }
  }
  if (log) {
    written = std::fclose(log) == 0 && written;
    if (!written) {
      const std::string message = path + " kann nicht vollständig geschrieben werden";
      runlog::warning(message);
      print(message);
    }
  }
  std::size_t differences = 0;
  for (const auto& c : closings) {
    if (cash_verdict(c) != kCashMatch) ++differences;
    if (full_verdict(c) != kFullMatch) ++differences;
  }
  return differences;
}

namespace {

// A key cell compared as a number where it reads as one (5 and 5.0 meet),
// else as text.
std::string key_of(const std::string& cell) {
  double d = 0.0;
  if (parse_decimal(cell, d) && std::isfinite(d)) return "n" + text_form(d + 0.0);
  return "t" + cell;
}

constexpr char kKeySeparator = '\x1f';

std::string join_key(const std::string& a, const std::string& b, const std::string& c) {
  std::string key;
  key.reserve(a.size() + b.size() + c.size() + 2);
  key.append(a).push_back(kKeySeparator);
  key.append(b).push_back(kKeySeparator);
  key.append(c);
  return key;
}

std::size_t column(const CsvTable& table, OutFile file, const char* name) {
  auto i = find_column(table.header(), name);
  if (!i) throw CsvError(std::string(spec_of(file).name) + " has no column " + name);
  return *i;
}

struct ReceiptSum {
  double sum = 0.0;
  std::string problem;  // a cell that could not be read
};

struct BusinessCase {
  std::string z_kasse_id;
  std::string z_nr;
  std::string ust;
  std::string brutto;
  std::string key;
};

const char* exists_text(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? "True" : "False";
}

}  // namespace

std::vector<BusinessCaseCheck> cross_check_business_cases(const std::string& directory_prefix, std::string& skipped) {
  const std::string cases_path = directory_prefix + std::string(spec_of(OutFile::businesscases).name);
  const std::string receipts_path = directory_prefix + std::string(spec_of(OutFile::transactions).name);
  const std::string vat_path = directory_prefix + std::string(spec_of(OutFile::transactions_vat).name);
  print("reading: " + cases_path + " " + exists_text(cases_path) + " " + vat_path + " " + exists_text(vat_path));

  std::vector<BusinessCase> cases;
  std::unordered_map<std::string, ReceiptSum> sums;
  try {
    std::vector<std::string> row;
    {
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
      const auto bon_typ = column(table, OutFile::transactions, "BON_TYP");
      while (table.next_row(row))
        if (row[bon_typ] == "Beleg" && !row[bon_id].empty())
          receipts.insert(join_key(row[kasse], row[z_nr], row[bon_id]));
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
        if (!receipts.count(join_key(row[kasse], row[z_nr], row[bon_id]))) continue;
        auto& entry = sums[join_key(key_of(row[kasse]), key_of(row[z_nr]), key_of(row[ust]))];
        if (!entry.problem.empty()) continue;
        try {
          entry.sum += convert_and_sum({row[brutto]});
        } catch (const FieldError&) {
          entry.problem = "BON_BRUTTO \"" + row[brutto] + "\" on line " + std::to_string(table.line()) + " of " +
                          std::string(spec_of(OutFile::transactions_vat).name) + " is not an amount";
        }
      }
    }
  } catch (const CsvError& e) {
    skipped = e.what();
    print("Business-case cross-check skipped: " + skipped);
    return {};
  }

  std::vector<BusinessCaseCheck> checks;
  for (const auto& bc : cases) {
    const std::string pair = "Z_NR " + bc.z_nr + ", UST " + bc.ust;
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
    double receipts_sum = 0.0;
    if (auto it = sums.find(bc.key); it != sums.end()) {
      if (!it->second.problem.empty()) {
        cannot_check(it->second.problem);
        continue;
      }
      receipts_sum = round2(it->second.sum);
    }
    if (stated == receipts_sum) {
      print("Looking good for " + pair);
    } else {
      const double difference = round2(stated - receipts_sum);
      print("Not adding up for " + pair + " . Difference of " + text_form(difference));
      check.result.state = Comparison::State::difference;
      check.result.difference_cents = cents(difference);
    }
  }
  return checks;
}

Verdicts reconcile(const std::string& directory_prefix, scratch::RunTotals& totals) {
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
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
      verdicts.sum_check.push_back(lines.substr(start, end - start));
    verdicts.sum_check.push_back(lines.substr(start));
  }
  verdicts.sum_differences = sum_check(directory_prefix, closings) + problems.size();
  for (const auto& c : closings)
    verdicts.closings.push_back({c.z_kasse_id, c.z_nr, comparison(c.cash), comparison(c.full)});
  verdicts.business_cases = cross_check_business_cases(directory_prefix, verdicts.cross_check_skipped);
  if (!verdicts.cross_check_skipped.empty()) verdicts.cross_differences = 1;
  for (const auto& check : verdicts.business_cases)
    if (check.result.state != Comparison::State::match) ++verdicts.cross_differences;
  return verdicts;
}

}  // namespace pc
