// Reading the hand-over page's figures back from the written files (see
// hand_over_figures.h).
#include "after_run/hand_over_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>

#include "after_run/export_check/export_findings.h"
#include "after_run/medium/medium.h"
#include "fileset/csv_table.h"
#include "fileset/file_columns.h"
#include "fileset/file_table.h"
#include "fileset/folder_path.h"

namespace pc::detail::figures {

namespace {

// Streams seven tables of the written set one after the other and adds every row to one shared
// Figures. The closings come first, since they create the registers and the lines that the later
// tables fill in. An index by register, creation time and Z number then leads VAT, receipts and
// verdicts to their closing. Sorting comes last because it moves the lines the index points at.
std::string closing_key(const std::string& id, const std::string& created, const std::string& nr) {
  return id + '\x1f' + created + '\x1f' + nr;
}

// One row of file F with its header, read by the names of F's columns.
template <OutFile F>
class Row {
 public:
  // Holds references only, so a Row is good just for the callback it is passed to; the next record
  // refills the same cells.
  Row(const std::vector<std::string>& header, const std::vector<std::string>& cells) : header_(header), cells_(cells) {}
  // A column the header lacks reads as empty text, so callers handle it like an empty cell.
  std::string operator[](ColumnOf<F> column) const {
    const auto at = find_column(header_, column.name);
    return at ? cells_[*at] : std::string();
  }
  // The 0x1f between the parts keeps neighbouring values apart: "1" and "12" must not give the
  // same key as "11" and "2".
  std::string key() const { return closing_key((*this)["Z_KASSE_ID"], (*this)["Z_ERSTELLUNG"], (*this)["Z_NR"]); }

 private:
  const std::vector<std::string>& header_;
  const std::vector<std::string>& cells_;
};

// Text that is no amount gives no value rather than 0, so sums skip it and the page can show a
// dash.
std::optional<std::int64_t> cents_of(const std::string& text) {
  const auto units = detail::amount_units(text);
  if (!units) return std::nullopt;
  return detail::to_cents(*units);
}

// The catch also covers what the callback throws. Rows handled before a failure stay in the
// figures, so a file named as unreadable may still have added part of its content.
template <OutFile file>
void each_row(const std::string& directory, Figures& figures, const std::function<void(const Row<file>&)>& f) {
  const std::string name(spec_of(file).name);
  try {
    const std::string text = read_table_file(in_folder(directory, name));
    CsvTable table(text);
    std::vector<std::string> cells;
    while (table.next_row(cells)) f(Row<file>(table.header(), cells));
  } catch (const std::exception& e) {
    figures.unreadable.push_back(name + ": " + e.what());
  }
}

// Empty parts take no separator with them: "Weg 1", "" and "DE" with ", " give "Weg 1, DE".
std::string joined(std::initializer_list<std::string> parts, const char* between = " ") {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

}  // namespace

void add_unique(std::vector<std::string>& list, const std::string& text) {
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// stoll stops at the first character that is no digit, so "12a" gives 12. Text without a leading
// number, or one too large, gives -1 and sorts before the real Z numbers.
long long number_of(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return -1;
  }
}

std::optional<long> day_number(const std::string& text) {
  int y = 0, m = 0, d = 0;
  // Text after the day is ignored, so a full timestamp works too. "03.02.2024" fails the first
  // pattern at its first dot and is read by the second.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 &&
      std::sscanf(text.c_str(), "%2d.%2d.%4d", &d, &m, &y) != 3)
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // Turns down dates that parse but do not exist, such as 2023-02-30.
  if (!ymd.ok()) return std::nullopt;
  return static_cast<long>(std::chrono::sys_days(ymd).time_since_epoch().count());
}

std::string business_day_of(const ClosingLine& c) {
  return c.business_day.empty() ? c.created.substr(0, 10) : c.business_day;
}

void read_closings(const std::string& directory, const RunResult* conversion, Figures& fig) {
  std::map<std::string, ClosingLine*> by_key;
  std::map<std::string, std::string> register_of;
  each_row<OutFile::cashpointclosing>(directory, fig, [&](const Row<OutFile::cashpointclosing>& r) {
    // Stays open until a row brings a name, then the master data is fixed for the whole page.
    if (fig.company.empty()) {
      fig.company = r["NAME"];
      fig.address = joined({r["STRASSE"], joined({r["PLZ"], r["ORT"]}), r["LAND"]}, ", ");
      fig.tax_number = r["STNR"];
      fig.vat_id = r["USTID"];
    }
    Register& reg = fig.registers[r["Z_KASSE_ID"]];
    reg.id = r["Z_KASSE_ID"];
    reg.closings.push_back({reg.id,
                            r["Z_NR"],
                            r["Z_ERSTELLUNG"],
                            r["Z_BUCHUNGSTAG"],
                            0,
                            cents_of(r["Z_SE_ZAHLUNGEN"]),
                            cents_of(r["Z_SE_BARZAHLUNGEN"]),
                            {},
                            nullptr});
  });
  // The pointers may be taken only now: while rows were still being added, a growing vector would
  // have moved its lines.
  for (auto& [id, reg] : fig.registers)
    for (auto& c : reg.closings) by_key[closing_key(c.register_id, c.created, c.z_nr)] = &c;
  each_row<OutFile::cashregister>(directory, fig, [&](const Row<OutFile::cashregister>& r) {
    auto at = fig.registers.find(r["Z_KASSE_ID"]);
    // Registers without a closing are left out, and the first row with a serial number wins.
    if (at == fig.registers.end() || !at->second.serial.empty()) return;
    at->second.serial = r["KASSE_SERIENNR"];
    at->second.make = joined({r["KASSE_BRAND"], r["KASSE_MODELL"]});
    at->second.software = joined({r["KASSE_SW_BRAND"], r["KASSE_SW_VERSION"]});
  });
  each_row<OutFile::location>(directory, fig, [&](const Row<OutFile::location>& r) {
    if (fig.location.empty())
      fig.location = joined({r["LOC_NAME"], r["LOC_STRASSE"], joined({r["LOC_PLZ"], r["LOC_ORT"]})}, ", ");
  });
  each_row<OutFile::tse>(directory, fig, [&](const Row<OutFile::tse>& r) {
    add_unique(fig.modules, joined({r["TSE_SERIAL"], r["TSE_SIG_ALGO"].empty() ? "" : "(" + r["TSE_SIG_ALGO"] + ")"}));
  });
  each_row<OutFile::businesscases>(directory, fig, [&](const Row<OutFile::businesscases>& r) {
    const std::string key = r["UST_SCHLUESSEL"];
    const auto gross = cents_of(r["Z_UMS_BRUTTO"]);
    const auto vat = cents_of(r["Z_UST"]);
    if (gross) fig.gross_per_key[key] += *gross;
    if (vat) fig.vat_per_key[key] += *vat;
    // The totals above count every readable row; only the VAT per closing needs a closing with the
    // same key.
    auto at = by_key.find(r.key());
    if (at != by_key.end() && vat) at->second->vat_per_key[key] += *vat;
  });
  each_row<OutFile::payment>(directory, fig, [&](const Row<OutFile::payment>& r) {
    if (const auto amount = cents_of(r["Z_ZAHLART_BETRAG"]))
      fig.per_payment[joined({r["ZAHLART_TYP"], r["ZAHLART_NAME"]}, " / ")] += *amount;
  });
  each_row<OutFile::transactions>(directory, fig, [&](const Row<OutFile::transactions>& r) {
    auto at = by_key.find(r.key());
    if (at != by_key.end()) ++at->second->receipts;
  });
  // Outcomes are matched by register and Z number alone, without the creation time. The lines keep
  // pointers into the run, so it must outlive the figures.
  if (conversion)
    for (const auto& outcome : conversion->closings)
      for (auto& [key, line] : by_key)
        if (line->register_id == outcome.z_kasse_id && line->z_nr == outcome.z_nr && !outcome.z_nr.empty())
          line->outcome = &outcome;
  // Compares as numbers, so 10 follows 9; closings with equal numbers keep the order of the file.
  for (auto& [id, reg] : fig.registers)
    std::stable_sort(reg.closings.begin(), reg.closings.end(),
                     [](const ClosingLine& a, const ClosingLine& b) { return number_of(a.z_nr) < number_of(b.z_nr); });
}

}  // namespace pc::detail::figures
