// The export check's parts that stand on their own (numbers, shown values,
// amounts in cents), its log and summaries, and what the profile changes.
// The rules one by one are in export_rules_test.cpp.
#include "after_run/export_check/export_validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "output_set_fixture.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct DecimalsCase {
  const char* text;
  int decimals;
};

// A result of -1 means the text is no number at all. Points are accepted only as a full grouping
// in threes, and a comma needs digits on both sides: "1.234,56" counts 2 decimals, "12.34" fails
// because its second group has two digits, "1234.567" because its first has four. Leaving the
// grouping out altogether is fine, as "1234567,1" shows.
TEST(GermanNumberTest, DecimalsOrNotANumber) {
  const DecimalsCase cases[] = {
      {"0", 0},         {"7", 0},         {"-12,5", 1},     {"1.234,56", 2},  {"1.234.567", 0},
      {"999,12345", 5}, {"12,345", 3},    {"-0,00", 2},     {"1234567,1", 1}, {"12.345.678,901", 3},
      {"", -1},         {"-", -1},        {",5", -1},       {"5,", -1},       {"12.34", -1},
      {"1.2345", -1},   {"1234.567", -1}, {".123", -1},     {"1..234", -1},   {"1.234,", -1},
      {"1,2,3", -1},    {"+1", -1},       {"1 234", -1},    {"nan", -1},      {"None", -1},
      {"12.5", -1},     {"1,5e3", -1},    {"1.234.56", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(german_decimals(c.text), c.decimals) << '"' << c.text << '"';
}

// The limit counts characters, not bytes: sixty "ä" take 120 bytes in UTF-8 and still pass uncut.
// Cutting by bytes could also split an umlaut in two.
TEST(ShownValueTest, SixtyCharactersAtMostAndOnOneLine) {
  const std::string sixty_umlauts = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "ä";
    return s;
  }();
  EXPECT_EQ(character_count(sixty_umlauts), 60u);
  EXPECT_EQ(shown_value(sixty_umlauts), sixty_umlauts);
  // The dots come on top of the sixty characters kept, so a shortened value is 63 characters long.
  EXPECT_EQ(shown_value(sixty_umlauts + "ö"), sixty_umlauts + "...");
  EXPECT_EQ(shown_value("Zeile 1\r\nZeile 2"), "Zeile 1\\r\\nZeile 2");
}

struct AmountCase {
  const char* text;
  std::optional<std::int64_t> cents;  // nothing: not an amount
};

// Halves round away from zero on both sides: "0,005" gives 1 cent and "-0,005" gives -1, while
// "0,00499" gives 0. With five decimals a text is still an amount, with six it is refused rather
// than rounded. Size is limited as well: thirteen digits before the comma pass, and
// 9999999999999,99999 rounds up to 1000000000000000 cents, but fourteen digits give nothing.
TEST(AmountUnitsTest, GermanNumbersToTheCent) {
  const AmountCase cases[] = {
      {"12,90", 1290},
      {"-5,60", -560},
      {"1.234,50", 123450},
      {"0,005", 1},
      {"-0,005", -1},
      {"0,00499", 0},
      {"7", 700},
      {"1,899", 190},
      {"12,12345", 1212},
      {"12,123456", std::nullopt},
      {"12.90", std::nullopt},
      {"", std::nullopt},
      {"9999999999999,99999", 1000000000000000},
      {"99999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto units = detail::amount_units(c.text);
    EXPECT_EQ(units.has_value(), c.cents.has_value()) << c.text;
    // EXPECT_EQ does not stop the test, so a mismatch found above gets here too; both sides must
    // hold a value before either is read.
    if (units && c.cents) {
      EXPECT_EQ(detail::to_cents(*units), *c.cents) << c.text;
    }
  }
  EXPECT_EQ(detail::shown_cents(-560), "-5,60");
  EXPECT_EQ(detail::shown_cents(5), "0,05");
  EXPECT_EQ(detail::shown_cents(123450), "1234,50");
}

// Gives a test its own copy to spoil, so the shared example stays as it is. Without options
// fs::copy throws if a target file exists, so call this once per TempDir.
std::string copy_of_example(const TempDir& dir) {
  const std::string folder = dir / "copy";
  fs::copy(test::example_output(), folder);
  return folder;
}

void replace_in(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = test::read_file(path);
  test::replace_all(text, from, to);
  test::write_file(path, text);
}

// The changed rate stands in rows 2 and 5 of vat.csv and breaks two rules in each: 19,125 has
// three decimals where two are allowed, and it is no rate of key 1. That makes the 2 errors and 2
// warnings; the 4 notes come from the example itself.
TEST(ValidationLogTest, FindingsThenRulesThenEveryFile) {
  TempDir dir;
  const std::string folder = copy_of_example(dir);
  replace_in(folder + "/vat.csv", ";19,00;", ";19,125;");
  test::mark_complete(folder);
  const ExportCheckReport report = validate_export(folder, "DE");
  EXPECT_EQ(report.log_path, folder + "/validation.log");
  const std::string log = test::read_file(report.log_path);
  const std::string expected_start =
      "error; number-decimals; vat.csv; 2; UST_SATZ; \"19,125\"; 3 Nachkommastellen, höchstens 2 erlaubt\n"
      "warning; vat-rate; vat.csv; 2; UST_SATZ; \"19,125\"; USt-Schlüssel 1 steht für 19,00, 16,00\n"
      "error; number-decimals; vat.csv; 5; UST_SATZ; \"19,125\"; 3 Nachkommastellen, höchstens 2 erlaubt\n"
      "warning; vat-rate; vat.csv; 5; UST_SATZ; \"19,125\"; USt-Schlüssel 1 steht für 19,00, 16,00\n"
      "note; classic-bon-nr; transactions.csv; -; -; \"\"; BON_NR enthält die Beleg-ID, nicht die Belegnummer (12); "
      "das strenge Profil ändert das (--profile strict)\n";
  EXPECT_EQ(log.substr(0, expected_start.size()), expected_start) << log;
  EXPECT_NE(log.find("\n\nnumber-decimals (error): 2 - a number has more decimals than its column's accuracy, or a "
                     "whole-number column a fraction\nvat-rate (warning): 2 - "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\n\ncashpointclosing.csv: 2 Zeilen, 0 Beanstandungen\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nvat.csv: 6 Zeilen, 4 Beanstandungen\n"), std::string::npos) << log;
  // Files stand by falling number of findings and those without any are left out. Notes count as
  // well: 4 + 2 + 1 + 1 makes the same 8 as 2 errors, 2 warnings and 4 notes, and the rules add up
  // to 8 too.
  EXPECT_EQ(report.summary, "Exportprüfung: 2 Fehler, 2 Warnungen, 4 Hinweise, Einzelheiten in " + folder +
                                "/validation.log\nvat.csv: 4\ntransactions.csv: 2\nitemamounts.csv: 1\n"
                                "references.csv: 1\nRegeln: number-decimals 2, vat-rate 2, classic-bon-nr 1, "
                                "classic-references 1, classic-orders 1, classic-price-type 1");
}

struct SummaryCase {
  const char* code;
  const char* empty;  // with no finding at all
  const char* notes;  // with the default output's notes alone, up to the log's path
};

class CleanSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(CleanSummaryTest, SaysPlainlyThatThereIsNothingToMend) {
  TempDir dir;
  const std::string folder = copy_of_example(dir);
  const ExportCheckReport report = validate_export(folder, GetParam().code);
  EXPECT_EQ(report.result.errors(), 0u);
  EXPECT_EQ(report.result.count(Severity::warning), 0u);
  // With notes alone the summary ends at the log's path; no lines for files or rules follow.
  EXPECT_EQ(report.summary, GetParam().notes + folder + "/validation.log");
  // With no finding at all the path is not shown, so any text, here "x", will do.
  EXPECT_EQ(validation_summary(ExportCheckResult{}, GetParam().code, "x"), GetParam().empty);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, CleanSummaryTest,
    ::testing::Values(SummaryCase{"DE", "Exportprüfung: keine Beanstandungen in den zwanzig Dateien.",
                                  "Exportprüfung: keine Fehler oder Warnungen in den zwanzig Dateien; 4 Hinweise, "
                                  "Einzelheiten in "},
                      SummaryCase{"ENG", "Export check: no findings in the twenty files.",
                                  "Export check: no errors or warnings in the twenty files; 4 notes, details in "}),
    [](const auto& info) { return std::string(info.param.code); });

std::vector<std::string> rules_of(const ExportCheckResult& result) {
  std::vector<std::string> rules;
  for (const auto& f : result.findings)
    rules.push_back(std::string(severity_name(f.severity())) + " " + std::string(rule_info(f.rule).name));
  return rules;
}

// Checked as strict output, the default output's properties are errors:
// every Transaktion reference dangles and the price-finding words are not
// the format's; the order left out is a gap in the receipt ids and one in
// the transaction numbers.
TEST(ProfileTest, TheDefaultOutputsPropertiesAreNotesOnceOrErrorsWhenStrict) {
  const ExportCheckResult classic = check_export(test::example_output(), "ENG");
  EXPECT_EQ(rules_of(classic), (std::vector<std::string>{"note classic-bon-nr", "note classic-references",
                                                         "note classic-orders", "note classic-price-type"}));
  const ExportCheckResult strict = check_export(test::example_output(), "ENG", {.strict = true});
  std::map<std::string, int> counted;
  // Counting by text keeps the order of the findings out of the comparison. Strict gives 4 + 4 + 1
  // + 1 = 10 findings where classic gives four notes.
  for (const auto& rule : rules_of(strict)) ++counted[rule];
  EXPECT_EQ(counted, (std::map<std::string, int>{{"error reference-unresolved", 4},
                                                 {"error value-list", 4},
                                                 {"warning receipt-id-sequence", 1},
                                                 {"warning tse-counter-sequence", 1}}));
}

// The conversion's own findings: what it left out is an error, an order left
// out on purpose a note of the default profile.
TEST(ConversionFindingsTest, OrdersAreANoteOfTheDefaultProfileOnly) {
  RunResult run;
  ClosingLeftOut closing;
  closing.path = "c.json";
  closing.items.push_back({LeftOutKind::order, "transactions.csv", "58307", "order"});
  closing.items.push_back({LeftOutKind::line, "lines.csv", "58308/2", "amount is None"});
  run.left_out.push_back(closing);
  run.verdicts.sum_differences = 1;
  // The order was added first, but its note comes last, after the errors. Under the strict profile
  // it yields no finding here, while the line left out and the sum difference remain errors.
  EXPECT_EQ(rules_of(ExportCheckResult{conversion_findings(run, "ENG"), {}}),
            (std::vector<std::string>{"error left-out", "error sum-check", "note classic-orders"}));
  EXPECT_EQ(rules_of(ExportCheckResult{conversion_findings(run, "ENG", {.strict = true}), {}}),
            (std::vector<std::string>{"error left-out", "error sum-check"}));
}

// The rule table of docs/checks.md is where users learn what a rule means:
// every rule the check can give stands in it with its severity.
TEST(RuleTableTest, EveryRuleIsInTheChecksPageWithItsSeverity) {
  const std::string page = test::read_file(PC_EXAMPLES_DIR "/../docs/checks.md");
  for (const auto& rule : all_rules()) {
    // The start of the table row is searched for as a whole, backticks and blanks included, so a
    // new rule or a changed severity fails here until the page says the same.
    const std::string row = "| `" + std::string(rule.name) + "` | " + std::string(severity_name(rule.severity)) + " |";
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace pc
