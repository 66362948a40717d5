// Builds the hand-over page in three steps: read the figures (the written
// files, the conversion's verdicts, the export check), put them in order per
// register, then write the sections. Every text from the input passes
// html_escaped; a file that cannot be read is named on the page rather than
// making the page unwritable, since the page is how a problem gets seen.
#include "after_run/hand_over_summary.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "after_run/export_check/check_rules.h"
#include "after_run/export_check/export_findings.h"
#include "after_run/hand_over_figures.h"
#include "after_run/medium/medium.h"
#include "fileset/csv_table.h"
#include "fileset/file_table.h"
#include "fileset/folder_path.h"
#include "fileset/sha256.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/process.h"

namespace pc {

namespace detail {

// Turns the figures from read_closings into one HTML text, to which Page appends its sections in a
// fixed order. Words supplies the language and the number form, and the verdict helpers reduce a
// comparison to a text and a flag that decides whether it is shown as bad. closing_summaries uses
// the same figures and verdicts for plain rows in a window. write_summary builds the whole page in
// memory before it touches the disk, then puts it in place through a temporary file.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Goes through the input once, so the "&" of an entity just written is not escaped again.
  // Calling the function on its own result would do so: "&" would end up as "&amp;amp;". Bytes of
  // multi-byte UTF-8 characters fall to the default and pass unchanged.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace detail

namespace {

using detail::html_escaped;
using namespace detail::figures;

// The words of the page in the language asked for.
class Words {
 public:
  explicit Words(bool german) : german_(german) {}
  const char* operator()(const char* de, const char* en) const { return german_ ? de : en; }
  bool german() const { return german_; }

  // The result is markup, not plain text: a missing amount becomes the entity of a dash, which
  // keeps it apart from a real 0,00. Callers put it into cells without escaping it.
  std::string money(std::optional<std::int64_t> cents) const {
    if (!cents) return "&#8211;";
    // The sign is set aside before the division; otherwise -5 cents would lose its minus, as the
    // whole part is 0. This way it gives "-0,05".
    const bool minus = *cents < 0;
    const std::uint64_t v = minus ? static_cast<std::uint64_t>(-(*cents)) : static_cast<std::uint64_t>(*cents);
    std::string whole = std::to_string(v / 100);
    // Works from the right so that a separator put in does not shift the places still to come.
    // 123456789 cents have the whole part 1234567: inserts at 4 and 1 give "1.234.567", and with
    // the decimals "1.234.567,89".
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3)
      whole.insert(static_cast<std::size_t>(at), german_ ? "." : ",");
    char decimals[4];
    std::snprintf(decimals, sizeof decimals, "%02u", static_cast<unsigned>(v % 100));
    return (minus ? "-" : "") + whole + (german_ ? "," : ".") + decimals;
  }

 private:
  bool german_;
};

// The text is ready for the page, entities included; callers do not escape it again.
struct Verdict {
  std::string text;
  bool bad = false;
};

// A comparison that could not be made counts as bad just like a difference, so it is not taken for
// a match.
Verdict comparison_verdict(const Comparison& c, const Words& w) {
  switch (c.state) {
    case Comparison::State::match: return {w("stimmt", "matches"), false};
    case Comparison::State::difference:
      return {std::string(w("Differenz ", "difference ")) + w.money(c.difference_cents), true};
    case Comparison::State::not_checkable: return {w("nicht prüfbar", "not checkable"), true};
  }
  // Reached only by a value outside the three states.
  return {};
}

// A closing can have several business case checks; the first that does not match gives the
// verdict.
Verdict cross_verdict(const ClosingLine& c, const RunResult& run, const Words& w) {
  std::size_t checked = 0;
  Verdict v{w("stimmt", "matches"), false};
  for (const auto& check : run.verdicts.business_cases) {
    if (check.z_kasse_id != c.register_id || check.z_nr != c.z_nr) continue;
    ++checked;
    if (check.result.state != Comparison::State::match && !v.bad) v = comparison_verdict(check.result, w);
  }
  // Without a single check the starting value "matches" would claim too much, so a dash that is
  // not bad stands instead.
  if (checked == 0) return {"&#8211;", false};
  return v;
}

// The whole closing in one word: the first verdict that differs, else what
// was left out, else that it matches.
Verdict closing_verdict(const ClosingLine& c, const RunResult* run, const Words& w) {
  const ClosingOutcome* o = c.outcome;
  if (o && o->sums) {
    // Cash is looked at before the full sum, so when both differ the cash difference is the one
    // named.
    for (const Comparison* part : {&o->sums->cash, &o->sums->full})
      if (part->state != Comparison::State::match) return comparison_verdict(*part, w);
  }
  if (run) {
    Verdict cross = cross_verdict(c, *run, w);
    // Only a bad cross-check ends the search. A match or the dash for no checks goes on to the
    // records left out.
    if (cross.bad) return cross;
  }
  if (o)
    for (const auto& item : o->left_out)
      if (item.kind != LeftOutKind::order) return {w("ausgelassen", "left out"), true};
  // Comes after the left-out records, so a fault there is named even for a closing whose sums were
  // not compared.
  if (!o || !o->sums) return {w("nicht geprüft", "not checked"), false};
  return {w("stimmt", "matches"), false};
}

// Takes finished HTML, so input text has to be escaped by the caller. With both flags set the
// class is "bad num", which gives red, right-aligned figures.
std::string cell(const std::string& html, bool bad = false, bool number = false) {
  std::string cls = bad ? "bad" : "";
  if (number) cls += cls.empty() ? "num" : " num";
  return (cls.empty() ? "<td>" : "<td class=\"" + cls + "\">") + html + "</td>";
}

// The cross marks a bad verdict even where the colour is lost, as on a black and white print.
std::string verdict_cell(const Verdict& v) { return cell((v.bad ? "&#10007; " : "") + v.text, v.bad); }

// Each section after the first starts a new printed page, except the hand-over block: its id
// selector outranks the general rule, so it may follow on the same page but is not split. The
// header group repeats the column heads when a table runs over several pages. The page-break names
// repeat the break rules for renderers that know only the older form.
const char* kStyle = R"(<style>
@page { size: A4; margin: 14mm 12mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 9pt; color: #111; margin: 0; }
h1 { font-size: 15pt; margin: 0 0 6pt 0; }
h2 { font-size: 12pt; margin: 0 0 5pt 0; border-bottom: 1px solid #888; }
h3 { font-size: 10pt; margin: 8pt 0 3pt 0; }
section { margin-bottom: 14pt; }
section + section { break-before: page; page-break-before: always; }
section#hand-over { break-before: auto; page-break-before: auto; break-inside: avoid; page-break-inside: avoid; }
table { border-collapse: collapse; margin-bottom: 6pt; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
th, td { border: 1px solid #bbb; padding: 1.5pt 4pt; text-align: left; vertical-align: top; }
th { background: #eee; }
td.num { text-align: right; white-space: nowrap; }
td.bad, span.bad { color: #c00000; font-weight: bold; }
td.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 7.5pt; word-break: break-all; }
table.head th { width: 38%; }
.ok { color: #006400; }
.sign { margin-top: 28pt; display: flex; gap: 24pt; }
.sign div { flex: 1; border-top: 1px solid #000; padding-top: 3pt; }
.fill { display: inline-block; min-width: 60mm; border-bottom: 1px solid #000; }
svg { display: block; }
@media screen { body { max-width: 190mm; margin: 8mm auto; } }
</style>
)";

// Keeps references to the request and the figures, so both must live until build has returned.
class Page {
 public:
  Page(const SummaryRequest& request, const Figures& figures)
      : r_(request), f_(figures), w_(is_german(request.language)) {}

  // Good for one call per Page, since the finished text is moved out at the end. The order of the
  // calls below is the order of the sections on paper.
  std::string build() {
    out_ += "<!DOCTYPE html>\n<html lang=\"";
    out_ += w_("de", "en");
    out_ += "\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    out_ += w_("Übergabebericht", "Hand-over report");
    out_ += "</title>\n";
    out_ += kStyle;
    out_ += "</head>\n<body>\n";
    head();
    closings();
    chart_and_totals();
    export_check();
    medium();
    hand_over();
    out_ += "</body>\n</html>\n";
    return std::move(out_);
  }

 private:
  // The label is chosen by language, while the value goes in as HTML; callers escape what comes
  // from the files.
  void row(const char* de, const char* en, const std::string& html) {
    out_ += "<tr><th>" + std::string(w_(de, en)) + "</th><td>" + html + "</td></tr>\n";
  }

  // Compares day numbers rather than texts, because business days may come in two forms: as text
  // "02.03.2024" would sort before "2024-01-31". The page still shows the days as the files write
  // them. Closings without a readable day are passed over, and with none left a dash is shown.
  std::string period() const {
    std::optional<long> first, last;
    std::string first_text, last_text;
    for (const auto& [id, reg] : f_.registers)
      for (const auto& c : reg.closings) {
        const auto day = day_number(business_day_of(c));
        if (!day) continue;
        if (!first || *day < *first) first = day, first_text = business_day_of(c);
        if (!last || *day > *last) last = day, last_text = business_day_of(c);
      }
    if (!first) return "&#8211;";
    return html_escaped(first_text) + " &#8211; " + html_escaped(last_text);
  }

  void head() {
    out_ += "<section id=\"head\">\n<h1>";
    out_ += w_("Übergabebericht zum Datenexport der Kassenabschlüsse", "Hand-over report of the cash closing export");
    out_ += "</h1>\n<table class=\"head\">\n";
    row("Unternehmen", "Company", html_escaped(f_.company));
    row("Anschrift", "Address", html_escaped(f_.address));
    row("Steuernummer", "Tax number", html_escaped(f_.tax_number));
    row("USt-IdNr.", "VAT id", html_escaped(f_.vat_id));
    row("Standort", "Location", html_escaped(f_.location));
    for (const auto& [id, reg] : f_.registers)
      row("Kasse", "Register",
          html_escaped(reg.id) + " &#8211; " + w_("Seriennummer ", "serial ") + html_escaped(reg.serial) + ", " +
              html_escaped(reg.make) + ", " + w_("Software ", "software ") + html_escaped(reg.software));
    for (const auto& module : f_.modules) row("TSE", "Signature module", html_escaped(module));
    row("Zeitraum (Geschäftstage)", "Period (business days)", period());
    std::size_t count = 0;
    for (const auto& [id, reg] : f_.registers) count += reg.closings.size();
    row("Abschlüsse", "Closings", std::to_string(count));
    row("Profil", "Profile", html_escaped(r_.profile));
    row("Programmversion", "Program version", html_escaped(std::string("parser_console ") + kProgramVersion));
    row("Datum des Laufs", "Date of the run", html_escaped(r_.run_date));
    row("Ordner", "Folder", html_escaped(r_.directory));
    out_ += "</table>\n";
    // Files that could not be read are named in the first section, since the figures further down
    // may lack their rows.
    for (const auto& problem : f_.unreadable)
      out_ += "<p class=\"bad\"><span class=\"bad\">" + std::string(w_("Nicht lesbar: ", "Unreadable: ")) +
              html_escaped(problem) + "</span></p>\n";
    out_ += "</section>\n";
  }

  // The union of the keys of all closings of one register. Head and rows both walk this list,
  // which keeps their columns in line. The set sorts as text, so "10" comes before "2".
  std::vector<std::string> vat_keys(const Register& reg) const {
    std::set<std::string> keys;
    for (const auto& c : reg.closings)
      for (const auto& [key, v] : c.vat_per_key) keys.insert(key);
    return {keys.begin(), keys.end()};
  }

  // The cells must follow the order of the column heads written in closings(); a column added here
  // needs its head there.
  void closing_row(const ClosingLine& c, const std::vector<std::string>& keys) {
    out_ += "<tr>" + cell(html_escaped(c.z_nr), false, true) + cell(html_escaped(business_day_of(c))) +
            cell(std::to_string(c.receipts), false, true) + cell(w_.money(c.gross), false, true) +
            cell(w_.money(c.cash), false, true);
    // A key this closing does not have still takes a cell, with a dash, or the later cells would
    // slide to the left.
    for (const auto& key : keys) {
      const auto at = c.vat_per_key.find(key);
      out_ += cell(at == c.vat_per_key.end() ? "&#8211;" : w_.money(at->second), false, true);
    }
    const ClosingOutcome* o = c.outcome;
    // Both branches write two cells, so a closing without compared sums keeps the width of the
    // table.
    if (o && o->sums)
      out_ += verdict_cell(comparison_verdict(o->sums->cash, w_)) + verdict_cell(comparison_verdict(o->sums->full, w_));
    else out_ += cell("&#8211;") + cell("&#8211;");
    out_ += r_.conversion ? verdict_cell(cross_verdict(c, *r_.conversion, w_)) : cell("&#8211;");
    // Orders are left out on purpose and do not count as faults. With three records left out, one
    // of them an order, the cell reads "2 (+1 on purpose)" and is red because of the two.
    std::size_t faults = 0, on_purpose = 0;
    if (o)
      for (const auto& item : o->left_out) ++(item.kind == LeftOutKind::order ? on_purpose : faults);
    std::string left = o ? std::to_string(faults) : "&#8211;";
    if (on_purpose > 0) left += " (+" + std::to_string(on_purpose) + w_(" gewollt", " on purpose") + ")";
    out_ += cell(left, faults > 0, true) + "</tr>\n";
  }

  void closings() {
    out_ += "<section id=\"closings\">\n<h2>";
    out_ += w_("Abschlüsse", "Closings");
    out_ += "</h2>\n";
    for (const auto& [id, reg] : f_.registers) {
      const auto keys = vat_keys(reg);
      out_ += "<h3>" + std::string(w_("Kasse ", "Register ")) + html_escaped(id) + "</h3>\n";
      out_ += "<table class=\"closings\">\n<thead><tr><th>Z-Nr.</th><th>";
      // The texts close and open header cells themselves, so both languages must hold the same
      // number of them.
      out_ += w_("Geschäftstag</th><th>Belege</th><th>Umsatz brutto</th><th>Bar",
                 "Business day</th><th>Receipts</th><th>Gross turnover</th><th>Cash");
      out_ += "</th>";
      for (const auto& key : keys) out_ += "<th>" + std::string(w_("USt ", "VAT ")) + html_escaped(key) + "</th>";
      out_ += w_("<th>Summe bar</th><th>Summe gesamt</th><th>Gegenprobe</th><th>Ausgelassen</th>",
                 "<th>Cash sum</th><th>Full sum</th><th>Cross-check</th><th>Left out</th>");
      out_ += "</tr></thead>\n<tbody>\n";
      for (const auto& c : reg.closings) closing_row(c, keys);
      out_ += "</tbody>\n</table>\n";
    }
    // When the cross-check could not run, its column holds no real verdicts; the reason is given
    // once below the tables.
    if (r_.conversion && !r_.conversion->verdicts.cross_check_skipped.empty())
      out_ += "<p><span class=\"bad\">" + std::string(w_("Gegenprobe nicht möglich: ", "Cross-check not possible: ")) +
              html_escaped(r_.conversion->verdicts.cross_check_skipped) + "</span></p>\n";
    out_ += "</section>\n";
  }

  void chart(const Register& reg) {
    const auto& cs = reg.closings;
    // Starts at 1 rather than 0, so that the division by it below also holds when no closing has a
    // positive turnover.
    std::int64_t top = 1;
    for (const auto& c : cs) top = std::max(top, c.gross.value_or(0));
    // Leaves an area of 680 - 60 - 10 = 610 by 200 - 30 - 16 = 154 units, with the base line at y
    // = 170.
    const double width = 680, height = 200, left = 60, bottom = 30, plot_w = width - left - 10,
                 plot_h = height - bottom - 16;
    // The width is shared out evenly: ten closings get 61 units each, of which the bar fills 80
    // percent, 48.8, with 6.1 free on either side.
    const double step = cs.empty() ? plot_w : plot_w / static_cast<double>(cs.size());
    char buf[256];
    out_ += "<svg class=\"chart\" width=\"680\" height=\"200\" viewBox=\"0 0 680 200\" role=\"img\">\n";
    std::snprintf(buf, sizeof buf, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000\"/>\n", left,
                  height - bottom, width - 10, height - bottom);
    out_ += buf;
    out_ += "<text x=\"2\" y=\"14\" font-size=\"9\">" + w_.money(top) + "</text>\n";
    out_ += "<text x=\"2\" y=\"" + std::to_string(static_cast<int>(height - bottom)) + "\" font-size=\"9\">0</text>\n";
    // Holds all days seen so far, so a day that returns later is noticed even when other closings
    // lie in between.
    std::set<long> days;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const auto& c = cs[i];
      // Scaled to the highest turnover: with a top of 100000 cents, 50000 gives a height of 77 and
      // a bar from y = 93 down to 170. Negative or missing turnover gives height 0, since SVG has
      // no negative heights; the tooltip still shows the amount.
      const double h =
          plot_h * static_cast<double>(std::max<std::int64_t>(0, c.gross.value_or(0))) / static_cast<double>(top);
      const double x = left + step * static_cast<double>(i);
      const auto day = day_number(business_day_of(c));
      // A closing without a readable day is never marked as doubled.
      const bool doubled = day && !days.insert(*day).second;
      // The bar is at least half a unit wide, so it stays visible when very many closings share
      // the width.
      std::snprintf(buf, sizeof buf,
                    "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">",
                    x + step * 0.1, height - bottom - h, std::max(step * 0.8, 0.5), h, doubled ? "#e07000" : "#3a6ea5");
      out_ += buf;
      out_ += "<title>Z " + html_escaped(c.z_nr) + ", " + html_escaped(business_day_of(c)) + ": " + w_.money(c.gross) +
              "</title></rect>\n";
      // The first bar has no neighbour on its left to compare with.
      if (i == 0) continue;
      const auto before = day_number(business_day_of(cs[i - 1]));
      // Anything but the next number counts: 7 after 5 draws the line, and so does a number that
      // occurs twice. This relies on the closings being sorted by Z number.
      const bool z_gap = number_of(c.z_nr) != number_of(cs[i - 1].z_nr) + 1;
      // Needs both days readable. Friday to Monday differs by 3 and is marked, while two closings
      // on one day or on following days are not.
      const bool day_gap = day && before && *day - *before > 1;
      if (!z_gap && !day_gap) continue;
      // One line at most per bar: where both gaps apply, the red one for the Z number takes the
      // place of the grey one.
      std::snprintf(buf, sizeof buf,
                    "<line class=\"%s\" x1=\"%.2f\" y1=\"16\" x2=\"%.2f\" y2=\"%.1f\" stroke=\"%s\" %s/>\n",
                    z_gap ? "zgap" : "daygap", x, x, height - bottom, z_gap ? "#c00000" : "#999",
                    z_gap ? "stroke-width=\"1.5\"" : "stroke-dasharray=\"3,2\"");
      out_ += buf;
    }
    // Only the two ends of the axis are labelled. They are the first and last closing by Z number,
    // which need not be the earliest and latest day.
    if (!cs.empty()) {
      out_ += "<text x=\"" + std::to_string(static_cast<int>(left)) + "\" y=\"" +
              std::to_string(static_cast<int>(height - 12)) + "\" font-size=\"9\">" +
              html_escaped(business_day_of(cs.front())) + "</text>\n";
      out_ += "<text x=\"" + std::to_string(static_cast<int>(width - 10)) + "\" y=\"" +
              std::to_string(static_cast<int>(height - 12)) + "\" font-size=\"9\" text-anchor=\"end\">" +
              html_escaped(business_day_of(cs.back())) + "</text>\n";
    }
    out_ += "</svg>\n<p>";
    out_ +=
        w_("Ein Balken je Abschluss, nach Z-Nummer. <span class=\"bad\">Rote Linie</span>: Lücke in den "
           "Z-Nummern; graue gestrichelte Linie: Tage ohne Abschluss; orangefarbener Balken: zweiter Abschluss "
           "desselben Geschäftstags.",
           "One bar per closing, by Z number. <span class=\"bad\">Red line</span>: a gap in the Z numbers; grey "
           "dashed line: days without a closing; orange bar: a second closing of the same business day.");
    out_ += "</p>\n";
  }

  // A null `vat` drops the whole column in head, rows and total alike, which is how the payment
  // types use the same table.
  void sums_table(const char* de, const char* en, const std::map<std::string, std::int64_t>& gross,
                  const std::map<std::string, std::int64_t>* vat) {
    out_ += "<h3>" + std::string(w_(de, en)) + "</h3>\n<table>\n<thead><tr><th></th><th>";
    out_ += w_("Betrag brutto", "Gross amount");
    out_ += "</th>";
    if (vat) out_ += std::string("<th>") + w_("USt", "VAT") + "</th>";
    out_ += "</tr></thead>\n<tbody>\n";
    std::int64_t total = 0, vat_total = 0;
    for (const auto& [key, amount] : gross) {
      total += amount;
      out_ += "<tr>" + cell(html_escaped(key)) + cell(w_.money(amount), false, true);
      if (vat) {
        const auto at = vat->find(key);
        // A key without VAT shows as 0 here, not as a dash like in the rows of the closings,
        // because it goes into the total.
        const std::int64_t v = at == vat->end() ? 0 : at->second;
        vat_total += v;
        out_ += cell(w_.money(v), false, true);
      }
      out_ += "</tr>\n";
    }
    out_ += "<tr><th>" + std::string(w_("Summe", "Total")) + "</th>" + cell(w_.money(total), false, true);
    if (vat) out_ += cell(w_.money(vat_total), false, true);
    out_ += "</tr>\n</tbody>\n</table>\n";
  }

  void chart_and_totals() {
    out_ += "<section id=\"turnover\">\n<h2>";
    out_ += w_("Umsatz im Zeitraum", "Turnover over the period");
    out_ += "</h2>\n";
    for (const auto& [id, reg] : f_.registers) {
      out_ += "<h3>" +
              std::string(w_("Umsatz brutto je Geschäftstag, Kasse ", "Gross turnover per business day, register ")) +
              html_escaped(id) + "</h3>\n";
      chart(reg);
    }
    // These totals run over all registers together, whereas the charts above are drawn per
    // register.
    sums_table("Je USt-Schlüssel", "Per VAT key", f_.gross_per_key, &f_.vat_per_key);
    sums_table("Je Zahlart", "Per payment type", f_.per_payment, nullptr);
    out_ += "</section>\n";
  }

  void export_check() {
    out_ += "<section id=\"check\">\n<h2>";
    out_ += w_("Exportprüfung", "Export check");
    out_ += "</h2>\n";
    // Stands before the state of the export check is looked at, so the reconciliation also appears
    // when the check was not run or failed.
    if (r_.conversion) {
      const auto& v = r_.conversion->verdicts;
      const std::size_t faults = left_out_faults(r_.conversion->left_out);
      out_ += "<p>" + std::string(w_("Abgleich: ", "Reconciliation: "));
      out_ += (v.sum_differences > 0 ? "<span class=\"bad\">" : "<span class=\"ok\">") +
              std::to_string(v.sum_differences) + w_(" Differenzen der Summenprüfung", " sum-check differences") +
              "</span>, ";
      out_ += (v.cross_differences > 0 ? "<span class=\"bad\">" : "<span class=\"ok\">") +
              std::to_string(v.cross_differences) + w_(" Differenzen der Gegenprobe", " cross-check differences") +
              "</span>, ";
      out_ += (faults > 0 ? "<span class=\"bad\">" : "<span class=\"ok\">") + std::to_string(faults) +
              w_(" ausgelassene Datensätze", " records left out") + "</span></p>\n";
    }
    const AuditOutcome* a = r_.audit;
    // Neither a log nor an error means the check was never started. This has to be told apart from
    // a check without findings, which would show a table of zeros.
    if (!a || (a->validation_log.empty() && a->validation_error.empty())) {
      out_ += "<p>";
      out_ += w_("Die Exportprüfung wurde nicht ausgeführt.", "The export check was not run.");
      out_ += "</p>\n</section>\n";
      return;
    }
    // An error replaces the findings altogether. Each early return closes the section itself, or
    // the following ones would end up nested in it.
    if (!a->validation_error.empty()) {
      out_ += "<p><span class=\"bad\">" + html_escaped(a->validation_error) + "</span></p>\n</section>\n";
      return;
    }
    const auto& check = a->check;
    out_ += "<table>\n<thead><tr><th>";
    out_ += w_("Fehler</th><th>Warnungen</th><th>Hinweise", "Errors</th><th>Warnings</th><th>Notes");
    out_ += "</th></tr></thead>\n<tbody><tr>" + cell(std::to_string(check.errors()), check.errors() > 0, true) +
            cell(std::to_string(check.count(Severity::warning)), false, true) +
            cell(std::to_string(check.count(Severity::note)), false, true) + "</tr></tbody>\n</table>\n";
    rules_table(check);
    // Many findings can share one text; each is listed once, in the order of its first occurrence.
    std::vector<std::string> notes;
    for (const auto& f : check.findings)
      if (f.severity() == Severity::note) add_unique(notes, f.problem);
    out_ += "<h3>" + std::string(w_("Hinweise zum Profil ", "Notes of the profile ")) + html_escaped(r_.profile) +
            "</h3>\n";
    if (notes.empty()) out_ += std::string("<p>") + w_("Keine.", "None.") + "</p>\n";
    else {
      out_ += "<ul>\n";
      for (const auto& n : notes) out_ += "<li>" + html_escaped(n) + "</li>\n";
      out_ += "</ul>\n";
    }
    out_ += "</section>\n";
  }

  // Lists the rules in the order of all_rules() and skips those without findings, so the table may
  // have a head only.
  void rules_table(const ExportCheckResult& check) {
    out_ += "<table class=\"rules\">\n<thead><tr><th>";
    out_ += w_("Regel</th><th>Schwere</th><th>Anzahl</th><th>Erste Stellen",
               "Rule</th><th>Severity</th><th>Count</th><th>First places");
    out_ += "</th></tr></thead>\n<tbody>\n";
    for (const auto& rule : all_rules()) {
      std::size_t count = 0;
      std::string places;
      for (const auto& f : check.findings) {
        if (f.rule != rule.rule) continue;
        // Only the places stop at three while the count goes on: five findings give the count 5
        // and three places.
        if (++count > 3) continue;
        if (!places.empty()) places += ", ";
        places += html_escaped(f.file) + (f.line > 0 ? ":" + std::to_string(f.line) : std::string());
      }
      if (count == 0) continue;
      const bool bad = rule.severity == Severity::error;
      out_ += "<tr>" + cell(html_escaped(rule.name), bad) + cell(std::string(severity_name(rule.severity))) +
              cell(std::to_string(count), bad, true) + cell(places) + "</tr>\n";
    }
    out_ += "</tbody>\n</table>\n";
  }

  // Only the name is escaped; the second cell takes markup, since it may hold an error in a span
  // instead of a digest.
  void hash_row(const std::string& name, const std::string& html) {
    out_ += "<tr>" + cell(html_escaped(name)) + "<td class=\"hash\">" + html + "</td></tr>\n";
  }

  void medium() {
    out_ += "<section id=\"medium\">\n<h2>";
    out_ += w_("Datenträger", "Medium");
    out_ += "</h2>\n<table class=\"medium\">\n<thead><tr><th>";
    out_ += w_("Datei</th><th>SHA-256", "File</th><th>SHA-256");
    out_ += "</th></tr></thead>\n<tbody>\n";
    const std::string archive = r_.audit ? r_.audit->archive_path : std::string();
    // The copy inside the archive is written without the checksum, because putting it in would
    // change the archive and with it the checksum. The row points to the report beside the archive
    // instead.
    if (!archive.empty() && r_.inside_medium) {
      hash_row(platform::utf8_of(platform::path_of(archive).filename()),
               w_("steht im Übergabebericht neben dem Archiv (ein Archiv kann seine eigene Prüfsumme nicht enthalten)",
                  "stated in the hand-over report beside the archive (an archive cannot hold its own checksum)"));
    } else if (!archive.empty()) {
      std::uint64_t size = 0;
      const bool sized = platform::size_of_target(archive, size);
      std::string digest;
      // A failed digest becomes text in the cell, so an archive that cannot be read does not keep
      // the page from being written.
      try {
        digest = file_sha256_hex(archive);
      } catch (const std::exception& e) {
        digest = "<span class=\"bad\">" + html_escaped(e.what()) + "</span>";
      }
      hash_row(platform::utf8_of(platform::path_of(archive).filename()),
               digest + "<br>" + (sized ? std::to_string(size) : std::string("&#8211;")) + " Bytes");
    } else if (r_.audit && !r_.audit->archive_error.empty()) {
      hash_row(w_("Archiv", "Archive"), "<span class=\"bad\">" + html_escaped(r_.audit->archive_error) + "</span>");
    }
    for (const auto& name : medium_file_names()) {
      const std::string path = in_folder(r_.directory, name);
      if (platform::kind_of_target(path) == platform::Kind::missing) {
        // index.xml and the DTD are passed over in silence when absent; any other file of the
        // medium gets a row saying it is missing.
        if (name != "index.xml" && name.find(".dtd") == std::string::npos)
          hash_row(name, "<span class=\"bad\">" + std::string(w_("fehlt", "missing")) + "</span>");
        continue;
      }
      // Caught per file, so one that cannot be read leaves the checksums of the others on the
      // page.
      try {
        hash_row(name, file_sha256_hex(path));
      } catch (const std::exception& e) {
        hash_row(name, "<span class=\"bad\">" + html_escaped(e.what()) + "</span>");
      }
    }
    out_ += "</tbody>\n</table>\n</section>\n";
  }

  // The blanks are filled in by hand on the printed page, so nothing here depends on the figures.
  void hand_over() {
    out_ += "<section id=\"hand-over\">\n<h2>";
    out_ += w_("Übergabe", "Hand-over");
    out_ += "</h2>\n<p>";
    out_ += w_("Ort: ", "Place: ");
    out_ += "<span class=\"fill\">&#160;</span>&#160;&#160;";
    out_ += w_("Datum: ", "Date: ");
    out_ += "<span class=\"fill\">&#160;</span></p>\n<div class=\"sign\"><div>";
    out_ += w_("Übergeben (Name, Unterschrift)", "Handed over (name, signature)");
    out_ += "</div><div>";
    out_ += w_("Empfangen (Name, Unterschrift)", "Received (name, signature)");
    out_ += "</div></div>\n</section>\n";
  }

  const SummaryRequest& r_;
  const Figures& f_;
  Words w_;
  std::string out_;
};

// Local time, not UTC, and to the minute.
std::string now_text() {
  const std::time_t now = std::time(nullptr);
  const std::tm tm = platform::local_time(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

}  // namespace

// Works on a copy of the request so that the missing run date can be filled in without changing
// the caller's. A date already given is kept, which lets the same input give the same page again.
std::string summary_html(const SummaryRequest& request) {
  Figures figures;
  read_closings(request.directory, request.conversion, figures);
  SummaryRequest dated = request;
  if (dated.run_date.empty()) dated.run_date = now_text();
  return Page(dated, figures).build();
}

// Reads the folder anew on each call. Rows come out by register id and, within one, by Z number.
std::vector<ClosingSummary> closing_summaries(const std::string& directory, const RunResult* conversion,
                                              Language language) {
  Figures figures;
  read_closings(directory, conversion, figures);
  const Words w(is_german(language));
  std::vector<ClosingSummary> rows;
  for (const auto& [id, reg] : figures.registers)
    for (const auto& c : reg.closings) {
      // A cross-check is returned only when it is bad, so its dash entity does not reach the
      // window through this text.
      const Verdict v = closing_verdict(c, conversion, w);
      // The page's text is HTML; the window's is plain.
      std::string gross = w.money(c.gross);
      if (gross == "&#8211;") gross = "-";
      rows.push_back({c.register_id, c.z_nr, business_day_of(c), c.receipts, gross, v.text, v.bad});
    }
  return rows;
}

// Replaces only the last extension and keeps the folder: "export.zip" gives "export.summary.html"
// next to it.
std::string summary_beside_archive(const std::string& archive) {
  std::filesystem::path p = platform::path_of(archive);
  p.replace_extension(".summary.html");
  return platform::utf8_of(p);
}

void write_summary(const std::string& path, const SummaryRequest& request) {
  // Built before any file is opened, so an exception on the way leaves an existing report as it
  // was.
  const std::string text = summary_html(request);
  // Lies in the same folder as the target, so that the final step is a rename and not a copy
  // across drives. The process id keeps two programs writing at the same time from sharing one
  // temporary file.
  const std::string temporary = path + ".tmp-" + std::to_string(platform::process_id());
  {
    // Binary mode keeps the line ends as "\n" on Windows too.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Without the flush a full disk might show only when the stream closes, after the test below
    // has passed.
    out.flush();
    if (!out) {
      platform::remove_name(temporary);
      throw std::runtime_error("Cannot write the hand-over report " + path + ": " + std::strerror(errno));
    }
  }
  // The stream has to be closed by now, hence the block above: Windows does not rename a file that
  // is open this way. On failure the temporary file is removed before the error is passed on.
  if (const int error = platform::replace_name(temporary, path); error != 0) {
    platform::remove_name(temporary);
    throw std::runtime_error("Cannot write the hand-over report " + path + ": " + std::strerror(error));
  }
}

}  // namespace pc
