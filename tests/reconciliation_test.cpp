/*
 * Checks the two comparisons made after a conversion. The sum check sets each closing's cash and
 * full totals against the parts collected during the run; the cross-check sets each row of
 * businesscases.csv against the receipt lines that belong to it. The first half feeds scratch
 * totals directly or through whole runs and compares sum_check.log with the console. The second
 * half writes small tables by hand, or feeds the same rows to a CrossCheckTally, and expects equal
 * figures from both ways. Stdout is captured around the checks, since their printed wording is
 * part of what is tested.
 */
#include "after_run/reconciliation/reconciliation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <tuple>

#include "output_set_fixture.h"
#include "parser_console.h"
#include "records/scratch_totals.h"
#include "report/run_log.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

using test::flushed;
using test::minimal_closing;
using test::read_file;
using test::record;
using test::replace_all;
using test::TempDir;
using test::write_file;
using test::write_table;

// A closing as the scratch totals see it: its key, its two totals and the
// parts that the record groups feed, as JSON numbers or texts.
struct Closing {
  // z_nr, the totals and the parts go through json(), so they are numbers unless marked as text;
  // kasse always becomes a text.
  std::string z_nr = "5";
  std::string kasse = "KASSE-01";
  // The total has no usable default: json() would take an empty text for a number, so each case
  // gives it.
  std::string cash_amount;
  std::vector<std::string> cash_parts;
  std::string full_amount;
  std::vector<std::string> full_parts;
};

// Only the first apostrophe is a marker and is cut off: '12.5 becomes the JSON string "12.5",
// while 12.5 without it becomes a number.
Value json(const std::string& v) {
  if (!v.empty() && v.front() == '\'') return literal_text(v.substr(1));  // 'text: a JSON string
  return literal_number(v);
}

// Feeds the closings through the scratch totals as a run does, then runs
// the sum check; gives the console.
std::string run_sum_check(const std::string& prefix, const std::vector<Closing>& closings) {
  // The prefix is put directly before the file names, so it has to end with a slash.
  scratch::RunTotals totals(prefix);
  for (const auto& c : closings) {
    // A new context for each closing, so that no value of the one before can carry over.
    DocumentContext ctx;
    ctx.z_nr = json(c.z_nr);
    ctx.z_kasse_id = literal_text(c.kasse);
    ctx.cash_amount = json(c.cash_amount);
    ctx.full_amount = json(c.full_amount);
    // Opens the closing; the parts appended afterwards count for it until the next start().
    totals.start(ctx);
    for (const auto& p : c.cash_parts) totals.append_cash(json(p));
    for (const auto& p : c.full_parts) totals.append_full(json(p));
  }
  std::vector<std::string> problems;
  // Ends the last closing and gives one set of figures per closing. It has to come before the sum
  // check, which works on these figures.
  auto figures = totals.finish(problems);
  EXPECT_TRUE(problems.empty());
  ::testing::internal::CaptureStdout();
  // Capturing starts after the totals are finished, so the returned text holds the output of the
  // sum check alone.
  sum_check(prefix, figures);
  return ::testing::internal::GetCapturedStdout();
}

// One sum check: the closings fed in order and the exact text expected from them.
struct SumCase {
  const char* name;
  std::vector<Closing> closings;
  const char* verdicts;  // sum_check.log and console alike
};

std::ostream& operator<<(std::ostream& os, const SumCase& c) { return os << c.name; }

class SumCheck : public ::testing::TestWithParam<SumCase> {};

// The log and the console must carry the same bytes, so one expected text serves for both.
TEST_P(SumCheck, GivesTheVerdictsOnTheConsoleAndInTheLog) {
  TempDir tmp;
  const std::string prefix = tmp.path().string() + "/";
  std::string console = run_sum_check(prefix, GetParam().closings);
  EXPECT_EQ(read_file(prefix + "sum_check.log"), GetParam().verdicts);
  EXPECT_EQ(console, GetParam().verdicts);
  // The scratch files serve only while the totals are collected; none may remain next to the
  // results.
  EXPECT_FALSE(std::filesystem::exists(prefix + "bar_check.log"));
  EXPECT_FALSE(std::filesystem::exists(prefix + "full_check.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SumCheck,
    ::testing::Values(
        SumCase{"Matching",
                {{"5", "K", "80.5", {"50", "30.5"}, "100", {"60", "40"}}},
                "Bar Beträge passen\nGesamt Beträge passen\n"},
        SumCase{"CashShortOfTheTotal",
                {{"5", "K", "100", {"90"}, "0", {}}},
                "Differenz von -10.00€ in den Bar Beträgen\nGesamt Beträge passen\n"},
        SumCase{"ReceiptsAboveTheTotal",
                {{"5", "K", "0", {}, "100", {"60", "45"}}},
                "Bar Beträge passen\n"
                "Differenz von 5.00€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?\n"},
        SumCase{"FloatingPointNearEquality",
                {{"5", "K", "0.3", {"0.1", "0.2"}, "0.3", {"0.1", "0.2"}}},
                "Bar Beträge passen\nGesamt Beträge passen\n"},
        SumCase{"DifferenceOfLessThanHalfACentMatches",
                {{"5", "K", "10", {"10.004"}, "10", {"9.996"}}},
                "Bar Beträge passen\nGesamt Beträge passen\n"},
        SumCase{"OneCentIsADifference",
                {{"5", "K", "10", {"10.01"}, "10", {"10"}}},
                "Differenz von 0.01€ in den Bar Beträgen\nGesamt Beträge passen\n"},
        SumCase{"AmountsGivenAsTexts",
                {{"5", "K", "'12.5", {"'12.50"}, "'0", {}}},
                "Bar Beträge passen\nGesamt Beträge passen\n"},
        SumCase{"ALineThatIsNotANumberIsNamed",
                {{"5", "K", "20", {"12.5", "'7,50"}, "0", {}}},
                "Bar Beträge nicht prüfbar: Zeile 3 von bar_check.log ist keine Zahl: \"7,50\"\n"
                "Gesamt Beträge passen\n"},
        SumCase{"SeveralClosingsEachReconciled",
                {{"5", "KASSE-01", "50", {"50"}, "70", {"70"}},
                 {"6", "KASSE-01", "100", {"90"}, "10", {"4", "6"}},
                 {"1", "KASSE-02", "0", {}, "0", {"2.5"}}},
                "Kassenabschluss 5 der Kasse KASSE-01:\nBar Beträge passen\nGesamt Beträge passen\n"
                "Kassenabschluss 6 der Kasse KASSE-01:\nDifferenz von -10.00€ in den Bar Beträgen\n"
                "Gesamt Beträge passen\n"
                "Kassenabschluss 1 der Kasse KASSE-02:\nBar Beträge passen\n"
                "Differenz von 2.50€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?\n"},
        SumCase{"NoClosing", {}, "Nichts abzugleichen: kein Kassenabschluss dieses Laufs hat Summen geliefert\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Watches the scratch files between the calls: start() writes the total as the first line, and
// each part follows on its own line.
TEST(ScratchTotals, HoldOnlyTheCurrentClosingWhileTheRunLasts) {
  TempDir tmp;
  const std::string prefix = tmp.path().string() + "/";
  scratch::RunTotals totals(prefix);
  DocumentContext first;
  first.z_nr = literal_number("1");
  first.cash_amount = literal_number("100");
  first.full_amount = literal_number("1234.5");
  totals.start(first);
  EXPECT_EQ(flushed(totals, prefix + "bar_check.log"), "100\n");
  EXPECT_EQ(flushed(totals, prefix + "full_check.log"), "1234.5\n");
  totals.append_cash(literal_number("12.5"));
  EXPECT_EQ(flushed(totals, prefix + "bar_check.log"), "100\n12.5\n");

  // Copied from the first closing, so full_amount stays 1234.5 and only the number and the cash
  // total change.
  DocumentContext second = first;
  second.z_nr = literal_number("2");
  // A total given as a JSON string is written to the scratch file without quotes and read as the
  // number 7.
  second.cash_amount = literal_text("7");
  totals.start(second);
  EXPECT_EQ(flushed(totals, prefix + "bar_check.log"), "7\n");
  EXPECT_EQ(flushed(totals, prefix + "full_check.log"), "1234.5\n");

  std::vector<std::string> problems;
  auto figures = totals.finish(problems);
  // Stops here on a wrong count, because the lines below index both entries.
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].z_nr, "1");
  EXPECT_EQ(figures[0].cash.total, 100.0);
  EXPECT_EQ(figures[0].cash.parts, 12.5);
  EXPECT_EQ(figures[1].z_nr, "2");
  EXPECT_EQ(figures[1].cash.total, 7.0);
  // No part was appended after the second start(), so the sum is zero and the 12.5 has not leaked
  // into this closing.
  EXPECT_EQ(figures[1].cash.parts, 0.0);
  EXPECT_FALSE(std::filesystem::exists(prefix + "bar_check.log"));
}

// Runs a whole conversion that must succeed and gives its console output. The run log is reset
// first so that nothing from an earlier run in this process is carried along.
std::string convert_quietly(const std::vector<std::string>& paths, const std::string& outdir) {
  runlog::reset();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(runParser({paths, outdir}).ok);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Reconciliation, EveryRunEndsWithItAndLeavesNoScratchTotals) {
  TempDir tmp;
  write_file(tmp / "a.json", minimal_closing(1));
  std::string second = minimal_closing(2);
  // Sets the second closing's totals to zero. The minimal closing feeds no amounts into the sums,
  // so the first one misses its totals by -100.00 and -1234.50 while this one matches.
  replace_all(second, R"("full_amount": 1234.5, "cash_amount": 100)", R"("full_amount": 0, "cash_amount": 0)");
  write_file(tmp / "b.json", second);
  std::string console = convert_quietly({tmp / "a.json", tmp / "b.json"}, tmp / "out");
  const std::string verdicts =
      "Kassenabschluss 1 der Kasse KASSE-01:\n"
      "Differenz von -100.00€ in den Bar Beträgen\n"
      "Differenz von -1234.50€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?\n"
      "Kassenabschluss 2 der Kasse KASSE-01:\n"
      "Bar Beträge passen\nGesamt Beträge passen\n";
  EXPECT_EQ(read_file(tmp / "out/sum_check.log"), verdicts);
  // One search for the joined text proves the order: the verdicts follow directly on the closing
  // of the output files, and the cross-check starts directly after them.
  EXPECT_NE(console.find("alles geschlossen\n" + verdicts + "reading: " + (tmp / "out/businesscases.csv") + " True " +
                         (tmp / "out/lines_vat.csv") + " True\n"),
            std::string::npos)
      << console;
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/bar_check.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/full_check.log"));
}

TEST(Reconciliation, ARunWithoutAnyClosingSaysThereWasNothingToReconcile) {
  TempDir tmp;
  // Valid JSON, but with nothing beyond a closing number, so it never delivers totals.
  write_file(tmp / "a.json", R"({"cash_point_closing": {"number": 1}})");
  // A leftover log that the run has to replace. Appending to it or leaving it alone would fail the
  // comparison below.
  write_file(tmp / "out/sum_check.log", "from an earlier run\n");
  std::string console = convert_quietly({tmp / "a.json"}, tmp / "out");
  const std::string note = "Nichts abzugleichen: kein Kassenabschluss dieses Laufs hat Summen geliefert\n";
  EXPECT_EQ(read_file(tmp / "out/sum_check.log"), note);
  EXPECT_NE(console.find(note), std::string::npos) << console;
}

// The business-case cross-check on hand-written tables. Receipts of
// KASSE-01, Z number 5: T-17 (Beleg; lines 1 and 2 of 100,00 and 19,00 for
// VAT key 1, line 3 of 7,00 for key 2, all sales without a name or an
// agency), 18 (Beleg, line 1 with an empty amount for key 1), an order 19
// (line 1, 50,00 for key 1) and a receipt T-17 of another register with the
// same Z number (line 1, 30,00 for key 1).
struct CrossCase {
  // One set of tables on top of the fixed receipts, with the expected result twice: as printed and
  // as returned.
  const char* name;
  std::vector<std::string> business_cases;  // records of businesscases.csv
  std::vector<std::string> extra_lines;     // records added to lines.csv
  std::vector<std::string> extra_vat_rows;  // records added to lines_vat.csv
  // The "reading: " line is left out because it holds the temporary folder's path; the test puts
  // it in front.
  const char* lines;                        // the console after the "reading: " line
  std::vector<std::string> figures;         // each row's result as the run report gives it
};

// "KASSE-01 5 1: match", "...: difference <cents>" or "...: not_checkable".
std::string figure_of(const BusinessCaseCheck& check) {
  const std::string key = check.z_kasse_id + " " + check.z_nr + " " + check.ust_schluessel + ": ";
  switch (check.result.state) {
    case Comparison::State::match: return key + "match";
    case Comparison::State::difference: return key + "difference " + std::to_string(check.result.difference_cents);
    case Comparison::State::not_checkable: return key + "not_checkable";
  }
  // Reached only by a state outside the three cases above; the bare key then matches no expected
  // figure.
  return key;
}

std::ostream& operator<<(std::ostream& os, const CrossCase& c) { return os << c.name; }

class CrossCheck : public ::testing::TestWithParam<CrossCase> {};

// The same creation time in every row made here, so rows differ only in the cells a case sets.
const char* kCreated = "2026-12-14T20:00:00+01:00";

// A business case of KASSE-01 unless given: type, name and agency.
struct Named {
  // The default is a plain sale without name or agency, the same as the fixed lines, so a bare
  // business_case() meets those lines.
  std::string type = "Umsatz";
  std::string name;
  std::string agency;
};

// The register and Z number can be chosen here, unlike in the line helpers, so that a case can
// state a closing that has no lines. brutto is in written form, such as "119,00", or a text that
// is no amount at all.
std::string business_case(const std::string& kasse, const std::string& z_nr, const std::string& ust,
                          const std::string& brutto, const Named& named = {}) {
  // Cells are placed by column name, and record() passes over a name it does not find in the
  // header, so a misspelt column would leave an empty cell without any error.
  return record("businesscases.csv", kasse, kCreated, z_nr,
                {{"GV_TYP", named.type},
                 {"GV_NAME", named.name},
                 {"AGENTUR_ID", named.agency},
                 {"UST_SCHLUESSEL", ust},
                 {"Z_UMS_BRUTTO", brutto}});
}

// Makes a row of Z number 5. The article text holds a semicolon inside quotes and stands before
// GV_TYP, so a reader that split at each ";" would take every later cell from the wrong column.
std::string line_row(const std::string& kasse, const std::string& bon_id, const std::string& position,
                     const Named& named = {}) {
  return record("lines.csv", kasse, kCreated, "5",
                {{"BON_ID", bon_id},
                 {"POS_ZEILE", position},
                 {"ARTIKELTEXT", "\"Brot;frisch\""},
                 {"GV_TYP", named.type},
                 {"GV_NAME", named.name},
                 {"AGENTUR_ID", named.agency}});
}

// Belongs to the line_row() with the same register, receipt id and position. The VAT key and
// amount stand only here, the type, name and agency only there, so the check has to join the two.
std::string line_vat(const std::string& kasse, const std::string& bon_id, const std::string& position,
                     const std::string& ust, const std::string& brutto) {
  return record("lines_vat.csv", kasse, kCreated, "5",
                {{"BON_ID", bon_id}, {"POS_ZEILE", position}, {"UST_SCHLUESSEL", ust}, {"POS_BRUTTO", brutto}});
}

// Lines 4 and on of T-17, each with its VAT row.
struct Extra {
  // Both lists are filled together: entry i of one belongs to entry i of the other.
  std::vector<std::string> lines, vat_rows;
};
Extra lines_of_t17(const std::vector<std::tuple<Named, std::string, std::string>>& lines) {
  Extra extra;
  int position = 4;
  for (const auto& [named, ust, brutto] : lines) {
    extra.lines.push_back(line_row("KASSE-01", "T-17", std::to_string(position), named));
    extra.vat_rows.push_back(line_vat("KASSE-01", "T-17", std::to_string(position), ust, brutto));
    ++position;
  }
  return extra;
}

// Works on its own copy of the case and overwrites both extra lists, which is why the cases
// wrapped in it leave those two empty.
CrossCase with_lines(CrossCase c, const Extra& extra) {
  c.extra_lines = extra.lines;
  c.extra_vat_rows = extra.vat_rows;
  return c;
}

// A named deposit that differs from the default sale in type and name, so both can share a VAT key
// and still be told apart.
const Named kDeposit{"Pfand", "Pfand Tortenplatte", ""};

// Writes four tables from the fixed receipts and the case's extras and runs the check on the files
// alone, without a tally.
TEST_P(CrossCheck, ComparesEveryBusinessCaseWithItsLines) {
  TempDir tmp;
  const std::string prefix = tmp.path().string() + "/";
  write_table(prefix + "businesscases.csv", test::header_of("businesscases.csv"), GetParam().business_cases);
  // Only receipts of type Beleg count, which keeps out order 19. The quoted name with a semicolon
  // tests the reading of this table, and the last row repeats id T-17 at another register, so an
  // id alone does not identify a receipt.
  write_table(prefix + "transactions.csv", test::header_of("transactions.csv"),
              {record("transactions.csv", "KASSE-01", kCreated, "5",
                      {{"BON_ID", "T-17"}, {"BON_TYP", "Beleg"}, {"BON_NAME", "\"Tisch 4;Terrasse\""}}),
               record("transactions.csv", "KASSE-01", kCreated, "5", {{"BON_ID", "18"}, {"BON_TYP", "Beleg"}}),
               record("transactions.csv", "KASSE-01", kCreated, "5", {{"BON_ID", "19"}, {"BON_TYP", "AVBestellung"}}),
               record("transactions.csv", "KASSE-02", kCreated, "5", {{"BON_ID", "T-17"}, {"BON_TYP", "Beleg"}})});
  // One row for each of the six fixed VAT rows below, so that every amount finds its type and name
  // unless a case adds a VAT row alone.
  std::vector<std::string> lines = {line_row("KASSE-01", "T-17", "1"), line_row("KASSE-01", "T-17", "2"),
                                    line_row("KASSE-01", "T-17", "3"), line_row("KASSE-01", "18", "1"),
                                    line_row("KASSE-01", "19", "1"),   line_row("KASSE-02", "T-17", "1")};
  lines.insert(lines.end(), GetParam().extra_lines.begin(), GetParam().extra_lines.end());
  write_table(prefix + "lines.csv", test::header_of("lines.csv"), lines);
  // For KASSE-01 and key 1 the sum is 100,00 + 19,00 = 119,00, with the empty amount counting as
  // nothing. Taking in the order would give 169,00, and taking in the other register 149,00, so
  // either mistake changes the verdict.
  std::vector<std::string> vat = {
      line_vat("KASSE-01", "T-17", "1", "1", "100,00"), line_vat("KASSE-01", "T-17", "2", "1", "19,00"),
      line_vat("KASSE-01", "T-17", "3", "2", "7,00"),   line_vat("KASSE-01", "18", "1", "1", ""),
      line_vat("KASSE-01", "19", "1", "1", "50,00"),    line_vat("KASSE-02", "T-17", "1", "1", "30,00")};
  vat.insert(vat.end(), GetParam().extra_vat_rows.begin(), GetParam().extra_vat_rows.end());
  // A VAT row whose position has no row in lines.csv cannot be assigned to a type. Its key is then
  // compared as a whole, and each business case on it gets the common result: 119,00 + 2,00 stated
  // against 119,00 + 2,50 on the lines gives -0.5 for both rows.
  write_table(prefix + "lines_vat.csv", test::header_of("lines_vat.csv"), vat);

  ::testing::internal::CaptureStdout();
  std::string skipped;
  const auto checks = cross_check_business_cases(prefix, skipped);
  std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console,
            "reading: " + prefix + "businesscases.csv True " + prefix + "lines_vat.csv True\n" + GetParam().lines);
  // An empty text means the check was carried out; otherwise it holds the reason for skipping.
  EXPECT_EQ(skipped, "");
  std::vector<std::string> figures;
  for (const auto& check : checks) figures.push_back(figure_of(check));
  // The order counts too: results come in the order of the rows in businesscases.csv, one for each
  // row.
  EXPECT_EQ(figures, GetParam().figures);
}

// The difference is stated minus lines, the other way round than in the sum check: 120,00 against
// 119,00 gives 1.0, and 6,99 against 7,00 gives -0.01. Rows of the same business case are added up
// first, so twice 7,00 against one line of 7,00 gives 7.0 on both rows. If the lines carry no
// name, the named rows of that type are taken together: 0,15 + 0,25 equals the lines' 0,25 + 0,15.
// An amount that cannot be read makes its row not checkable instead of counting as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrossCheck,
    ::testing::Values(
        CrossCase{"LastRowIsComparedToo",
                  {business_case("KASSE-01", "5", "1", "119,00")},
                  {},
                  {},
                  "Looking good for Z_NR 5, UST 1\n",
                  {"KASSE-01 5 1: match"}},
        CrossCase{"DifferenceIsStatedMinusLines",
                  {business_case("KASSE-01", "5", "1", "120,00"), business_case("KASSE-01", "5", "2", "6,99")},
                  {},
                  {},
                  "Not adding up for Z_NR 5, UST 1 . Difference of 1.0\n"
                  "Not adding up for Z_NR 5, UST 2 . Difference of -0.01\n",
                  {"KASSE-01 5 1: difference 100", "KASSE-01 5 2: difference -1"}},
        CrossCase{"OtherRegisterAndOtherZNumberHaveTheirOwnSums",
                  {business_case("KASSE-02", "5", "1", "30,00"), business_case("KASSE-01", "6", "1", "0,00")},
                  {},
                  {},
                  "Looking good for Z_NR 5, UST 1\nLooking good for Z_NR 6, UST 1\n",
                  {"KASSE-02 5 1: match", "KASSE-01 6 1: match"}},
        // A sale and the deposit on it at the goods' key: each meets its own lines.
        with_lines(CrossCase{"SaleAndDepositOnOneKeyAddUp",
                             {business_case("KASSE-01", "5", "1", "119,00"),
                              business_case("KASSE-01", "5", "1", "5,00", kDeposit)},
                             {},
                             {},
                             "Looking good for Z_NR 5, UST 1\nLooking good for Z_NR 5, UST 1\n",
                             {"KASSE-01 5 1: match", "KASSE-01 5 1: match"}},
                   lines_of_t17({{kDeposit, "1", "5,00"}})),
        with_lines(CrossCase{"DepositThatDiffersIsTheOneNamed",
                             {business_case("KASSE-01", "5", "1", "119,00"),
                              business_case("KASSE-01", "5", "1", "4,00", kDeposit)},
                             {},
                             {},
                             "Looking good for Z_NR 5, UST 1\n"
                             "Not adding up for Z_NR 5, UST 1 . Difference of -1.0\n",
                             {"KASSE-01 5 1: match", "KASSE-01 5 1: difference -100"}},
                   lines_of_t17({{kDeposit, "1", "5,00"}})),
        // Two rows of one business case share its lines.
        CrossCase{"TwoRowsOfOneBusinessCaseAreSummed",
                  {business_case("KASSE-01", "5", "2", "7,00"), business_case("KASSE-01", "5", "2", "7,00")},
                  {},
                  {},
                  "Not adding up for Z_NR 5, UST 2 . Difference of 7.0\n"
                  "Not adding up for Z_NR 5, UST 2 . Difference of 7.0\n",
                  {"KASSE-01 5 2: difference 700", "KASSE-01 5 2: difference 700"}},
        // Named lines meet the business case of their name.
        with_lines(CrossCase{"NamesTellBusinessCasesApart",
                             {business_case("KASSE-01", "5", "5", "0,15", {"Pfand", "Glas", ""}),
                              business_case("KASSE-01", "5", "5", "0,25", {"Pfand", "Flasche", ""})},
                             {},
                             {},
                             "Not adding up for Z_NR 5, UST 5 . Difference of -0.1\n"
                             "Not adding up for Z_NR 5, UST 5 . Difference of 0.1\n",
                             {"KASSE-01 5 5: difference -10", "KASSE-01 5 5: difference 10"}},
                   lines_of_t17({{{"Pfand", "Glas", ""}, "5", "0,25"}, {{"Pfand", "Flasche", ""}, "5", "0,15"}})),
        // A name only the closing gives: the business cases of that type meet their lines together.
        with_lines(CrossCase{"NameTheLinesLeaveOutIsSummedOver",
                             {business_case("KASSE-01", "5", "5", "0,15", {"Pfand", "Glas", ""}),
                              business_case("KASSE-01", "5", "5", "0,25", {"Pfand", "Flasche", ""})},
                             {},
                             {},
                             "Looking good for Z_NR 5, UST 5\nLooking good for Z_NR 5, UST 5\n",
                             {"KASSE-01 5 5: match", "KASSE-01 5 5: match"}},
                   lines_of_t17({{{"Pfand", "", ""}, "5", "0,25"}, {{"Pfand", "", ""}, "5", "0,15"}})),
        with_lines(CrossCase{"AgenciesTellBusinessCasesApart",
                             {business_case("KASSE-01", "5", "4", "7,00", {"Umsatz", "", "0"}),
                              business_case("KASSE-01", "5", "4", "10,00", {"Umsatz", "", "1"})},
                             {},
                             {},
                             "Looking good for Z_NR 5, UST 4\nLooking good for Z_NR 5, UST 4\n",
                             {"KASSE-01 5 4: match", "KASSE-01 5 4: match"}},
                   lines_of_t17({{{"Umsatz", "", "1"}, "4", "10,00"}, {{"Umsatz", "", "0"}, "4", "7,00"}})),
        // A tip has no row in lines.csv under the classic form: its key is compared as a whole.
        CrossCase{"LineWithoutItsRowComparesTheKeyAsAWhole",
                  {business_case("KASSE-01", "5", "1", "119,00"),
                   business_case("KASSE-01", "5", "1", "2,50", {"TrinkgeldAN", "", ""}),
                   business_case("KASSE-01", "5", "2", "7,00")},
                  {},
                  {line_vat("KASSE-01", "T-17", "9", "1", "2,50")},
                  "Looking good for Z_NR 5, UST 1\nLooking good for Z_NR 5, UST 1\nLooking good for Z_NR 5, UST 2\n",
                  {"KASSE-01 5 1: match", "KASSE-01 5 1: match", "KASSE-01 5 2: match"}},
        CrossCase{"LineWithoutItsRowAndAWrongFigure",
                  {business_case("KASSE-01", "5", "1", "119,00"),
                   business_case("KASSE-01", "5", "1", "2,00", {"TrinkgeldAN", "", ""})},
                  {},
                  {line_vat("KASSE-01", "T-17", "9", "1", "2,50")},
                  "Not adding up for Z_NR 5, UST 1 . Difference of -0.5\n"
                  "Not adding up for Z_NR 5, UST 1 . Difference of -0.5\n",
                  {"KASSE-01 5 1: difference -50", "KASSE-01 5 1: difference -50"}},
        with_lines(CrossCase{"SumToTheCent",
                             {business_case("KASSE-01", "5", "3", "0,30")},
                             {},
                             {},
                             "Looking good for Z_NR 5, UST 3\n",
                             {"KASSE-01 5 3: match"}},
                   lines_of_t17({{{}, "3", "0,10"}, {{}, "3", "0,20"}})),
        CrossCase{"KeysMeetAsNumbers",
                  {business_case("KASSE-01", "5.0", "1", "119,00")},
                  {},
                  {},
                  "Looking good for Z_NR 5.0, UST 1\n",
                  {"KASSE-01 5.0 1: match"}},
        with_lines(CrossCase{"UnreadableAmountsAreNamed",
                             {business_case("KASSE-01", "5", "1", "viel"), business_case("KASSE-01", "5", "4", "1,00")},
                             {},
                             {},
                             "Cannot check Z_NR 5, UST 1: Z_UMS_BRUTTO \"viel\" is not an amount\n"
                             "Cannot check Z_NR 5, UST 4: POS_BRUTTO \"abc\" on line 8 of lines_vat.csv is not an "
                             "amount\n",
                             {"KASSE-01 5 1: not_checkable", "KASSE-01 5 4: not_checkable"}},
                   lines_of_t17({{{}, "4", "abc"}}))),
    [](const auto& info) { return std::string(info.param.name); });

// The run's tally matches a line's VAT rows with its row in lines.csv within
// the receipt being written, whichever comes first, and reads a row in
// quotes (the line's text holds ";") as the files are read back.
TEST(CrossCheck, TallyMatchesLinesWhicheverRowComesFirst) {
  // The sale expects 19,00 from the two receipts, 10,00 + 9,00, and the deposit 5,00 from the
  // second line of the first receipt.
  const std::vector<std::string> cases = {business_case("KASSE-01", "5", "1", "19,00"),
                                          business_case("KASSE-01", "5", "1", "5,00", kDeposit)};
  const std::vector<std::string> receipts = {
      record("transactions.csv", "KASSE-01", kCreated, "5", {{"BON_ID", "1"}, {"BON_TYP", "Beleg"}}),
      record("transactions.csv", "KASSE-01", kCreated, "5", {{"BON_ID", "2"}, {"BON_TYP", "Beleg"}})};
  // Per receipt: its lines and their VAT rows.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> by_receipt = {
      {{line_row("KASSE-01", "1", "1"), line_row("KASSE-01", "1", "2", kDeposit)},
       {line_vat("KASSE-01", "1", "1", "1", "10,00"), line_vat("KASSE-01", "1", "2", "1", "5,00")}},
      {{line_row("KASSE-01", "2", "1")}, {line_vat("KASSE-01", "2", "1", "1", "9,00")}}};

  // Both orders must lead to the same figures. The flag is printed with a failure to tell which
  // order it was.
  for (const bool vat_first : {true, false}) {
    TempDir tmp;
    const std::string prefix = tmp.path().string() + "/";
    // A new tally for each order, since it adds up whatever it is fed.
    CrossCheckTally tally;
    std::vector<std::string> lines, vat;
    // The last argument is true for a row without quotes. The business cases are fed first, then
    // the receipts one after the other.
    for (const auto& row : cases) tally.row(OutFile::businesscases, row, true);
    for (std::size_t i = 0; i < receipts.size(); ++i) {
      // The receipt's own row comes before its lines, so the tally knows the type when the amounts
      // arrive.
      tally.row(OutFile::transactions, receipts[i], true);
      const auto& [receipt_lines, receipt_vat] = by_receipt[i];
      for (int pass = 0; pass < 2; ++pass) {
        // With vat_first the VAT rows go in pass 0 and the lines in pass 1; without it the
        // comparison turns round and the lines go first.
        const bool write_vat = (pass == 0) == vat_first;
        for (const auto& row : write_vat ? receipt_vat : receipt_lines)
          tally.row(write_vat ? OutFile::lines_vat : OutFile::lines, row, row.find('"') == std::string::npos);
      }
      // The tables are collected in the same order in both rounds; only the order of feeding the
      // tally changes.
      lines.insert(lines.end(), receipt_lines.begin(), receipt_lines.end());
      vat.insert(vat.end(), receipt_vat.begin(), receipt_vat.end());
    }
    write_table(prefix + "businesscases.csv", test::header_of("businesscases.csv"), cases);
    write_table(prefix + "transactions.csv", test::header_of("transactions.csv"), receipts);
    write_table(prefix + "lines.csv", test::header_of("lines.csv"), lines);
    write_table(prefix + "lines_vat.csv", test::header_of("lines_vat.csv"), vat);

    ::testing::internal::CaptureStdout();
    std::string skipped;
    // Given the tally, the check can work from what it collected. The next call gets none and has
    // to read the tables, which makes it the reference.
    const auto from_tally = cross_check_business_cases(prefix, skipped, &tally);
    const auto from_files = cross_check_business_cases(prefix, skipped);
    const std::string console = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> figures, expected;
    for (const auto& check : from_tally) figures.push_back(figure_of(check));
    for (const auto& check : from_files) expected.push_back(figure_of(check));
    // Stated as fixed texts as well, because two ways that were wrong alike would still agree with
    // each other.
    EXPECT_EQ(figures, (std::vector<std::string>{"KASSE-01 5 1: match", "KASSE-01 5 1: match"})) << vat_first;
    EXPECT_EQ(figures, expected) << console;
  }
}

// Receipts as the run writes them for the tally, which keeps a receipt
// numbered by a count exactly and any other by a hash: a receipt id given
// twice can make rows count that were passed over, or the hashes cannot
// tell a receipt's type; the tally then gives up and the files are read,
// and either way the figures are those of the files. The business case of KASSE-01, Z number 5, VAT key 1 states
// 100,00.
struct TallyReceipt {
  // Digits such as "7" are a count and are kept exactly; "T-7" or "07" are not and go by their
  // hash.
  std::string bon_id;
  std::string type;  // BON_TYP; empty: no row in transactions.csv
  // The amount of the receipt's single line, always at VAT key 1.
  std::string brutto;
};
struct TallyCase {
  const char* name;
  std::vector<TallyReceipt> receipts;
  // Asked of the tally once all rows are fed. False is a valid outcome and means that the figures
  // come from the files.
  bool usable;  // whether the tally serves without reading the files
  // Expected from the files and from the tally alike, in the form figure_of() gives.
  std::string figure;
};
std::ostream& operator<<(std::ostream& os, const TallyCase& c) { return os << c.name; }

class CrossCheckTallyHashes : public ::testing::TestWithParam<TallyCase> {};

// Feeds each row to the tally and writes the same rows to the tables, then compares the results of
// both.
TEST_P(CrossCheckTallyHashes, GivesTheFiguresOfTheFiles) {
  TempDir tmp;
  const std::string prefix = tmp.path().string() + "/";
  const std::vector<std::string> cases = {business_case("KASSE-01", "5", "1", "100,00")};
  std::vector<std::string> receipts, lines, vat;
  CrossCheckTally tally;
  for (const auto& row : cases) tally.row(OutFile::businesscases, row, true);
  for (const auto& receipt : GetParam().receipts) {
    // A receipt without a type still gets its line and VAT row, which then belong to no receipt in
    // transactions.csv.
    if (!receipt.type.empty()) {
      receipts.push_back(record("transactions.csv", "KASSE-01", kCreated, "5",
                                {{"BON_ID", receipt.bon_id}, {"BON_TYP", receipt.type}}));
      tally.row(OutFile::transactions, receipts.back(), true);
    }
    vat.push_back(line_vat("KASSE-01", receipt.bon_id, "1", "1", receipt.brutto));
    // The VAT row goes in before its line, so the tally has to hold the amount until the line
    // tells its type and name.
    tally.row(OutFile::lines_vat, vat.back(), true);
    lines.push_back(line_row("KASSE-01", receipt.bon_id, "1"));
    // False because every row made by line_row() has a quoted article text.
    tally.row(OutFile::lines, lines.back(), false);
  }
  write_table(prefix + "businesscases.csv", test::header_of("businesscases.csv"), cases);
  write_table(prefix + "transactions.csv", test::header_of("transactions.csv"), receipts);
  write_table(prefix + "lines.csv", test::header_of("lines.csv"), lines);
  write_table(prefix + "lines_vat.csv", test::header_of("lines_vat.csv"), vat);

  EXPECT_EQ(tally.usable(), GetParam().usable);
  ::testing::internal::CaptureStdout();
  std::string skipped;
  // The tally is passed even where it is not usable, since the check itself must notice that and
  // fall back on the files.
  const auto from_tally = cross_check_business_cases(prefix, skipped, &tally);
  const auto from_files = cross_check_business_cases(prefix, skipped);
  ::testing::internal::GetCapturedStdout();
  // Both lists must hold the one business case before their first entries are used.
  ASSERT_EQ(from_tally.size(), 1u);
  ASSERT_EQ(from_files.size(), 1u);
  // The files' result is tested against the case and the tally's against the files, so a failure
  // shows which of the two went wrong.
  EXPECT_EQ(figure_of(from_files[0]), GetParam().figure);
  EXPECT_EQ(figure_of(from_tally[0]), figure_of(from_files[0]));
}

// Six receipts between two of the same id: the first has left the tally's
// exact memory of the last receipts by then.
std::vector<TallyReceipt> far_apart(TallyReceipt first, TallyReceipt last) {
  std::vector<TallyReceipt> receipts = {first};
  // The receipts in between are orders, so their 1,00 each stays out of the sum and serves only as
  // distance.
  for (int i = 0; i < 6; ++i) receipts.push_back({"F" + std::to_string(i), "AVBestellung", "1,00"});
  receipts.push_back(last);
  return receipts;
}

// The business case states 100,00. An id counts as soon as one of its receipts is a Beleg, so
// 60,00 and 40,00 under id 7 both count. If the Beleg comes after rows that were passed over, the
// tally cannot bring them back and becomes unusable. Far apart, twins named T-7 also need the
// files, while twins numbered 7 are still known exactly. "07" is another receipt than "7", so its
// order stays out and 100,00 - 60,00 leaves 4000 cents. An unreadable amount matters only in a
// receipt that counts.
INSTANTIATE_TEST_SUITE_P(
    Receipts, CrossCheckTallyHashes,
    ::testing::Values(
        TallyCase{
            "BelegReceiptsAreSummed", {{"1", "Beleg", "60,00"}, {"2", "Beleg", "40,00"}}, true, "KASSE-01 5 1: match"},
        TallyCase{"OtherTypesArePassedOver",
                  {{"1", "Beleg", "60,00"}, {"2", "AVBestellung", "50,00"}, {"3", "Beleg", "40,00"}},
                  true,
                  "KASSE-01 5 1: match"},
        TallyCase{"RowsWithoutAReceiptRowArePassedOver",
                  {{"1", "Beleg", "100,00"}, {"2", "", "50,00"}},
                  true,
                  "KASSE-01 5 1: match"},
        TallyCase{"AnIdOfABelegCountsForItsTwin",
                  {{"7", "Beleg", "60,00"}, {"7", "AVBestellung", "40,00"}},
                  true,
                  "KASSE-01 5 1: match"},
        TallyCase{"ALaterBelegMakesEarlierRowsCount",
                  {{"7", "AVBestellung", "40,00"}, {"8", "Beleg", "30,00"}, {"7", "Beleg", "30,00"}},
                  false,
                  "KASSE-01 5 1: match"},
        TallyCase{"ALaterBelegOfRowsThatCountAnyway",
                  {{"7", "Beleg", "40,00"}, {"8", "Beleg", "30,00"}, {"7", "Beleg", "30,00"}},
                  true,
                  "KASSE-01 5 1: match"},
        TallyCase{"TwinsFarApartAreReadFromTheFiles",
                  far_apart({"T-7", "Beleg", "60,00"}, {"T-7", "AVBestellung", "40,00"}), false, "KASSE-01 5 1: match"},
        TallyCase{"TwinsFarApartNumberedAreKeptExactly",
                  far_apart({"7", "Beleg", "60,00"}, {"7", "AVBestellung", "40,00"}), true, "KASSE-01 5 1: match"},
        TallyCase{"ALeadingZeroMakesAnotherReceipt",
                  far_apart({"7", "Beleg", "60,00"}, {"07", "AVBestellung", "40,00"}), true,
                  "KASSE-01 5 1: difference 4000"},
        TallyCase{"ALaterBelegOfANumberedReceiptFarApart",
                  far_apart({"7", "AVBestellung", "40,00"}, {"7", "Beleg", "60,00"}), false, "KASSE-01 5 1: match"},
        TallyCase{"AnUnreadableAmountOfAPassedOverReceiptIsNoProblem",
                  {{"1", "Beleg", "100,00"}, {"2", "AVBestellung", "viel"}},
                  true,
                  "KASSE-01 5 1: match"},
        TallyCase{"AnUnreadableAmountThatCountsIsNamed",
                  {{"1", "Beleg", "100,00"}, {"2", "Beleg", "viel"}},
                  true,
                  "KASSE-01 5 1: not_checkable"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only businesscases.csv exists, so the check must give up without any figures.
TEST(CrossCheck, AMissingTableIsNamedAndTheCheckSkipped) {
  TempDir tmp;
  const std::string prefix = tmp.path().string() + "/";
  write_table(prefix + "businesscases.csv", test::header_of("businesscases.csv"),
              {business_case("KASSE-01", "5", "1", "119,00")});
  ::testing::internal::CaptureStdout();
  std::string skipped;
  EXPECT_TRUE(cross_check_business_cases(prefix, skipped).empty());
  std::string console = ::testing::internal::GetCapturedStdout();
  // The reason names the first table that could not be opened, transactions.csv, although the line
  // tables are missing too. The wording after the path is the system's message for a missing file.
  EXPECT_EQ(skipped, "Cannot read " + prefix + "transactions.csv: No such file or directory");
  // The "reading: " line is printed even when the check is skipped and shows False for a table
  // that is not there; the reason follows on the console in the same words as in skipped.
  EXPECT_EQ(console, "reading: " + prefix + "businesscases.csv True " + prefix +
                         "lines_vat.csv False\n"
                         "Business-case cross-check skipped: " +
                         skipped + "\n");
}

// Day 1 of the example with the cake plate's deposit of 58304 at the cake's
// VAT key 2 instead of key 5: the sale (46,70 + 5,00 on key 2 in the
// receipts) and the deposit each meet their own lines, in either form.
TEST(Reconciliation, SaleAndDepositOnOneKeyAddUpInBothForms) {
  using Json = nlohmann::json;
  TempDir tmp;
  Json doc = Json::parse(read_file(std::string(PC_EXAMPLES_DIR) + "/closing_example.json"));
  // A reference into doc, so the changes below end up in the text that is written out.
  Json& closing = doc["cash_point_closing"];
  // Net and VAT add up to the gross amount, 4.67 + 0.33 = 5.00, so moving the deposit to key 2
  // leaves its gross value as it was.
  const Json deposit_at_seven = {{"id", 2}, {"incl_vat", 5.0}, {"excl_vat", 4.67}, {"vat", 0.33}};
  for (Json& transaction : closing["transactions"]) {
    // Just the one receipt is changed; all others keep the example's values.
    if (transaction["head"]["id"] != 58304) continue;
    // With the deposit on the cake's key the receipt has a single VAT total: 34.58 + 2.42 = 37.00
    // on key 2.
    transaction["data"]["amounts_per_vat_id"] =
        Json::array({{{"id", 2}, {"incl_vat", 37.0}, {"excl_vat", 34.58}, {"vat", 2.42}}});
    // The second line of the receipt is the deposit; its key has to change together with the
    // closing's business case below, or the two would no longer meet.
    transaction["data"]["lines"][1]["business_case"]["amounts_per_vat_id"] = Json::array({deposit_at_seven});
  }
  Json& deposit = closing["cash_statement"]["business_cases"][1];
  // The business case is picked by position, so this stops the test if the example's order ever
  // changes and another entry would be altered.
  ASSERT_EQ(deposit["type"], "Pfand");
  deposit["amounts_per_vat_id"] = Json::array({deposit_at_seven});
  write_file(tmp / "day1.json", doc.dump(2));

  // Both forms convert the same input, each into a folder named after its profile, so neither run
  // finds the other's files.
  for (const Profile profile : {Profile::classic, Profile::strict}) {
    runlog::reset();
    ConversionRequest request{{tmp / "day1.json"}, tmp / std::string(profile_name(profile))};
    request.profile = profile;
    ::testing::internal::CaptureStdout();
    const RunResult result = runParser(request);
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Without a successful run the console and verdicts below would say nothing, so the test ends
    // here with the run's own message.
    ASSERT_TRUE(result.ok) << result.message;
    // Three verdicts in a row: key 1, then key 2 twice, once for the sale and once for the
    // deposit. A check that summed by key alone would set each against the lines of both.
    EXPECT_NE(console.find("Looking good for Z_NR 412, UST 1\nLooking good for Z_NR 412, UST 2\n"
                           "Looking good for Z_NR 412, UST 2\n"),
              std::string::npos)
        << profile_name(profile) << console;
    // Counts over the whole run, so a difference in a business case outside the three lines above
    // would show up here.
    EXPECT_EQ(result.verdicts.cross_differences, 0u) << profile_name(profile);
  }
}

}  // namespace
}  // namespace pc
