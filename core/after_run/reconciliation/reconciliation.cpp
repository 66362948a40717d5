// The sum check and the end of a run that calls both checks (see
// reconciliation.h); the cross-check stands in cross_check.cpp.
#include "after_run/reconciliation/reconciliation.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "after_run/reconciliation/cents.h"
#include "report/console.h"
#include "report/run_log.h"

namespace pc {

namespace {

using detail::reconciliation::cents;
using detail::reconciliation::round2;
using detail::reconciliation::two_decimals;

// Totals and parts are compared to the cent: sums that differ only in the
// last bits of their binary form (0.1 + 0.2 against 0.3) match.
std::string verdict(const scratch::FileTotals& t, const char* label, const char* match, const char* difference_before,
                    const char* difference_after) {
  // A recorded problem wins over the figures: the two sums are not compared at all, and the text
  // carries the reason instead.
  if (!t.problem.empty()) return std::string(label) + " nicht prüfbar: " + t.problem;
  if (round2(t.parts) == round2(t.total)) return match;
  // The sign follows parts minus total: parts of 105 against a total of 100 give a difference of
  // 5, and parts of 95 give -5.
  return difference_before + two_decimals(t.parts - t.total) + difference_after;
}

void print(const std::string& text) { console_line(text); }

// sum_check compares finished verdicts with these same constants to count differences, so a match
// has to be returned as exactly this text, with nothing added.
constexpr const char* kCashMatch = "Bar Beträge passen";
constexpr const char* kFullMatch = "Gesamt Beträge passen";

std::string cash_verdict(const scratch::ClosingFigures& c) {
  return verdict(c.cash, "Bar Beträge", kCashMatch, "Differenz von ", "€ in den Bar Beträgen");
}

std::string full_verdict(const scratch::ClosingFigures& c) {
  // The difference wording holds a line feed, so this verdict can be one entry but two lines;
  // reconcile splits it again.
  return verdict(c.full, "Gesamt Beträge", kFullMatch, "Differenz von ",
                 "€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?");
}

// The verdict in figures, on the same rounding as its words.
Comparison comparison(const scratch::FileTotals& t) {
  // When the rounded sums agree, neither branch runs and the default-constructed value is
  // returned.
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
  // Without closings the result is this single line, and sum_check then counts 0 differences.
  if (closings.empty()) {
    lines.emplace_back("Nichts abzugleichen: kein Kassenabschluss dieses Laufs hat Summen geliefert");
    return lines;
  }
  for (const auto& c : closings) {
    // One closing gives two entries; two closings give six, since each then gets a heading.
    if (closings.size() > 1) lines.push_back("Kassenabschluss " + c.z_nr + " der Kasse " + c.z_kasse_id + ":");
    lines.push_back(cash_verdict(c));
    lines.push_back(full_verdict(c));
  }
  return lines;
}

std::size_t sum_check(const std::string& directory_prefix, const std::vector<scratch::ClosingFigures>& closings) {
  const std::string path = directory_prefix + kSumCheckFile;
  // Mode "w" replaces an earlier log. If opening fails, the check still runs and prints to the
  // console.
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
      // The write stands left of && so that it is still attempted after an earlier failure, while
      // `written` stays false once it has become false.
      written = std::fputs(line.c_str(), log) >= 0 && written;
      written = std::fputc('\n', log) != EOF && written;
    }
  }
  if (log) {
    // Buffered text may only reach the disk on closing, so a failed fclose also counts as an
    // incomplete log.
    written = std::fclose(log) == 0 && written;
    if (!written) {
      const std::string message = path + " kann nicht vollständig geschrieben werden";
      runlog::warning(message);
      print(message);
    }
  }
  std::size_t differences = 0;
  for (const auto& c : closings) {
    // Anything but the match text counts, including a verdict that could not be checked, so a
    // closing adds 0, 1 or 2.
    if (cash_verdict(c) != kCashMatch) ++differences;
    if (full_verdict(c) != kFullMatch) ++differences;
  }
  return differences;
}

Verdicts reconcile(const std::string& directory_prefix, scratch::RunTotals& totals, const CrossCheckTally* tally) {
  std::vector<std::string> problems;
  // This has to come first: it supplies the closings that both the sum check and the figures below
  // are built from.
  auto closings = totals.finish(problems);
  for (const auto& p : problems) {
    runlog::warning(p);
    print(p);
  }
  Verdicts verdicts;
  for (const auto& lines : sum_check_lines(closings)) {
    // A two-line verdict is one entry holding a line feed.
    std::size_t start = 0;
    // Each pass cuts off the text before a line feed; what remains, or an entry without one, is
    // added after the loop.
    for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
      verdicts.sum_check.push_back(lines.substr(start, end - start));
    verdicts.sum_check.push_back(lines.substr(start));
  }
  // Problems from finish raise the count too: two differing verdicts and one problem give 3.
  verdicts.sum_differences = sum_check(directory_prefix, closings) + problems.size();
  for (const auto& c : closings)
    verdicts.closings.push_back({c.z_kasse_id, c.z_nr, comparison(c.cash), comparison(c.full)});
  verdicts.business_cases = cross_check_business_cases(directory_prefix, verdicts.cross_check_skipped, tally);
  // A skipped cross-check returns no rows to count, so it is set to 1 here to keep it from looking
  // like a full match.
  if (!verdicts.cross_check_skipped.empty()) verdicts.cross_differences = 1;
  for (const auto& check : verdicts.business_cases)
    if (check.result.state != Comparison::State::match) ++verdicts.cross_differences;
  return verdicts;
}

}  // namespace pc
