/*
 * Runs whole conversions of JSON closings inside temporary directories and checks what they leave
 * behind: the CSV files, the log, the captured console text and the returned result. A test
 * typically writes a minimal closing, damages it by text replacement, converts it and reads the
 * files back. The parameterised suites vary one replacement per case. The later fixture drives the
 * parser directly with a progress listener and a shared stop flag, so a listener can cancel the
 * run at a chosen report. The parser's log is process-wide state, so tests that call the parser
 * directly reset it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <tuple>

#include "after_run/reconciliation/output_check.h"
#include "after_run/reconciliation/reconciliation.h"
#include "fileset/output_files.h"
#include "json/json_value.h"
#include "parser_console.h"
#include "report/run_log.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

using test::count_of;
using test::csv_lines;
using test::minimal_closing;
using test::read_file;
using test::replace_all;
using test::TempDir;
using test::write_file;

using test::convert;

// Index 0 is the header line, so index 1 is the first closing record. at() throws when no record
// was written, which fails the test instead of reading past the end.
std::string closing_row(const std::string& dir) { return csv_lines(dir + "/cashpointclosing.csv").at(1); }

TEST(ConversionRun, OneDocumentGivesTwentyFilesWithHeadersAndTheClosingRecord) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  auto run = convert({tmp / "c.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok) << run.result.message;
  EXPECT_EQ(run.result.message, "Das ist die AbschlussMessage");
  EXPECT_EQ(run.result.directory, tmp / "out");

  // The header lines are compared against the same specification list that names the files, so a
  // column added there needs no change here. The two extra characters are the CR LF that must
  // follow the header directly.
  for (const auto& spec : output_file_specs()) {
    std::string text = read_file(tmp / ("out/" + std::string(spec.name)));
    ASSERT_GE(text.size(), spec.header.size() + 2) << spec.name;
    EXPECT_EQ(text.substr(0, spec.header.size() + 2), std::string(spec.header) + "\r\n") << spec.name;
  }
  // The whole file is compared, so a stray byte order mark or a second record would fail too. The
  // input amounts 1234.5 and 100 must come out with a dot for thousands, a comma for decimals and
  // exactly two decimals: 1.234,50 and 100,00.
  EXPECT_EQ(read_file(tmp / "out/cashpointclosing.csv"),
            "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;Z_BUCHUNGSTAG;TAXONOMIE_VERSION;Z_START_ID;Z_ENDE_ID;NAME;STRASSE;PLZ;ORT;"
            "LAND;STNR;USTID;Z_SE_ZAHLUNGEN;Z_SE_BARZAHLUNGEN\r\n"
            "KASSE-01;2026-12-14T20:00:00+01:00;7;2026-12-14;2.3;B-1;B-9;Bäckerei Sonnenschein;Lindenweg 4;04109;"
            "Leipzig;DEU;231/123/45678;DE123456789;1.234,50;100,00\r\n");
  // The reconciliation has consumed the scratch totals (100 and 1234.5, no parts).
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/bar_check.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/full_check.log"));
  // The closing has no receipts to add up, so the differences are the full totals with a minus
  // sign: 0 - 100 gives -100.00 and 0 - 1234.5 gives -1234.50. Such differences are only reported,
  // since the run was still expected to be ok above.
  EXPECT_EQ(read_file(tmp / "out/sum_check.log"),
            "Differenz von -100.00€ in den Bar Beträgen\n"
            "Differenz von -1234.50€ in den Full Beträgen.\nPositive Beträge können Trinkgeld sein?\n");

  std::string log = read_file(tmp / "out/_Parsing.log");
  // Date, time and milliseconds after a comma, then " - " and the text. A message that broke over
  // two lines would leave a line without this stamp and fail the loop below.
  std::regex line_form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - .*)");
  std::istringstream lines(log);
  std::string first;
  // Takes the first line off the stream, so the loop below starts at the second. The first line
  // has a stricter form of its own, with a second date in slashes after "Started".
  std::getline(lines, first);
  EXPECT_TRUE(std::regex_match(
      first, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - Started \d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2})")))
      << first;
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::regex_match(line, line_form)) << line;
  EXPECT_EQ(count_of(log, " - Now working on json_file :" + (tmp / "c.json")), 1u);
  EXPECT_EQ(count_of(log, " - Finished parser: "), 1u);

  std::string out_dir = tmp / "out";
  // The directory line, ending in a slash, must stand immediately before the line of the document,
  // so both are searched for as one string.
  EXPECT_NE(run.console.find(out_dir + "/\nNow working on json_file :" + (tmp / "c.json") + "\n"), std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("alles geschlossen\n"), std::string::npos);
}

// Two runs into the same directory treat the files differently. The CSV must hold two lines again,
// header and one record, so it was rewritten, while the log must show two starts, so it was
// continued.
TEST(ConversionRun, CreatesMissingParentsAndReplacesFilesButAppendsTheLog) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  std::string out = tmp / "a/b/c";
  ASSERT_TRUE(convert({tmp / "c.json"}, out).result.ok);
  ASSERT_TRUE(convert({tmp / "c.json"}, out).result.ok);
  EXPECT_EQ(csv_lines(out + "/cashpointclosing.csv").size(), 2u);
  EXPECT_EQ(count_of(read_file(out + "/_Parsing.log"), " - Started "), 2u);
}

TEST(ConversionRun, ASecondRunLogsOnlyIntoItsOwnDirectory) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  // One reset ahead of both runs and none between them, so the second run has to switch to its own
  // log by itself. If it kept the first log open, directory one would count two starts and
  // directory two none.
  runlog::reset();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(runParser({{tmp / "c.json"}, tmp / "one"}).ok);
  ASSERT_TRUE(runParser({{tmp / "c.json"}, tmp / "two"}).ok);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(read_file(tmp / "one/_Parsing.log"), " - Started "), 1u);
  EXPECT_EQ(count_of(read_file(tmp / "two/_Parsing.log"), " - Started "), 1u);
}

// The result has to carry the directory that was really used, because a caller who gave none
// cannot know it otherwise.
TEST(ConversionRun, EmptyOutputDirectoryMeansTheFolderOfTheFirstDocument) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "in");
  write_file(tmp / "in/c.json", minimal_closing());
  const auto run = convert({tmp / "in/c.json"}, "");
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(run.result.directory, tmp / "in") << "the callers take the folder from the run";
  EXPECT_EQ(csv_lines(tmp / "in/cashpointclosing.csv").size(), 2u);
}

TEST(ConversionRun, OutputDirectoryThatIsAFileFailsNamingIt) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  // A plain file occupies the path where the output directory should be, so the directory cannot
  // be created. The run must come back with ok false and the path in its message, not with an
  // exception.
  write_file(tmp / "taken", "x");
  auto run = convert({tmp / "c.json"}, tmp / "taken");
  EXPECT_FALSE(run.result.ok);
  EXPECT_NE(run.result.message.find(tmp / "taken"), std::string::npos) << run.result.message;
}

TEST(ConversionRun, DocumentWithoutARequiredKeyIsSkippedAndTheNextConverted) {
  TempDir tmp;
  std::string broken = minimal_closing(1);
  // Removes one required key from an otherwise complete closing. The third document fails the same
  // check from the other side, as it has no cash_point_closing at all.
  replace_all(broken, R"("security": {"tse": {"modules": []}},)", "");
  write_file(tmp / "a.json", broken);
  write_file(tmp / "b.json", minimal_closing(2));
  write_file(tmp / "c.json", R"({"something_else": 1})");
  auto run = convert({tmp / "a.json", tmp / "b.json", tmp / "c.json"}, tmp / "out");
  // Skipping documents does not make the run fail. The skipped ones are reported on the console
  // and in the log only.
  ASSERT_TRUE(run.result.ok);
  auto rows = csv_lines(tmp / "out/cashpointclosing.csv");
  ASSERT_EQ(rows.size(), 2u);
  // The 37 characters are the register id with its separator (9), the creation date with its
  // separator (26) and "2;". The number given to minimal_closing appears as Z_NR, which tells the
  // surviving document from the broken one.
  EXPECT_EQ(rows[1].substr(0, 37), "KASSE-01;2026-12-14T20:00:00+01:00;2;");
  EXPECT_NE(run.console.find("Error: cash_point_closing missing values: " + (tmp / "a.json") + "\n"),
            std::string::npos);
  EXPECT_NE(run.console.find("Error: cash_point_closing missing values: " + (tmp / "c.json") + "\n"),
            std::string::npos);
  EXPECT_EQ(count_of(read_file(tmp / "out/_Parsing.log"), " - cash_point_closing missing values: "), 2u);
}

// Unlike a missing required key, this gap is met only after the closing record has been written.
// The record therefore stays, giving two lines with the header, and the run still counts as ok.
TEST(ConversionRun, MissingPaymentTypesStopsTheDocumentAfterItsClosingRecord) {
  TempDir tmp;
  std::string doc = minimal_closing();
  replace_all(doc, R"(, "payment_types": [])", "");
  write_file(tmp / "c.json", doc);
  auto run = convert({tmp / "c.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok);
  EXPECT_EQ(csv_lines(tmp / "out/cashpointclosing.csv").size(), 2u);
  EXPECT_NE(run.console.find("DEBUG: no key zahlart in cash_statement['payment']['payment_types'], skipped...\n"),
            std::string::npos);
  EXPECT_NE(read_file(tmp / "out/_Parsing.log")
                .find(" - No key zahlart in cash_statement['payment']['payment_types'], skipped..."),
            std::string::npos);
}

// One replacement in the minimal closing and the complete record it must lead to. Comparing the
// whole row also shows that the neighbouring columns are untouched.
struct ClosingFieldCase {
  const char* name;
  const char* from;  // text of the minimal closing to replace
  const char* to;
  const char* expected_row;
};

// Lets GoogleTest print a failing case by its name; without it the parameter would be shown as raw
// bytes.
inline std::ostream& operator<<(std::ostream& os, const ClosingFieldCase& c) { return os << c.name; }

class ClosingRecordTest : public ::testing::TestWithParam<ClosingFieldCase> {};

TEST_P(ClosingRecordTest, WritesTheColumnsAsTheyMustRead) {
  TempDir tmp;
  std::string doc = minimal_closing();
  replace_all(doc, GetParam().from, GetParam().to);
  write_file(tmp / "c.json", doc);
  ASSERT_TRUE(convert({tmp / "c.json"}, tmp / "out").result.ok);
  EXPECT_EQ(closing_row(tmp / "out"), GetParam().expected_row);
}

// A missing and a blank VAT id both read KEINE, and a null first_id reads None. "x;y" is put in
// quotes because it holds the separator. -0.001 given as text rounds to -0,00 and keeps its sign,
// and -1234567.891 becomes -1.234.567,89. The thirty-digit number must pass unchanged, which no
// 64-bit integer or double could do. The texts to replace must match the minimal closing to the
// character, including line break and indentation. The last argument supplies the test names,
// which must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Columns, ClosingRecordTest,
    ::testing::Values(
        ClosingFieldCase{"VatIdMissing", R"("vat_id_number": "DE123456789",)", "",
                         "KASSE-01;2026-12-14T20:00:00+01:00;7;2026-12-14;2.3;B-1;B-9;Bäckerei Sonnenschein;"
                         "Lindenweg 4;04109;Leipzig;DEU;231/123/45678;KEINE;1.234,50;100,00"},
        ClosingFieldCase{"VatIdBlank", R"("DE123456789")", R"(" ")",
                         "KASSE-01;2026-12-14T20:00:00+01:00;7;2026-12-14;2.3;B-1;B-9;Bäckerei Sonnenschein;"
                         "Lindenweg 4;04109;Leipzig;DEU;231/123/45678;KEINE;1.234,50;100,00"},
        ClosingFieldCase{"FirstIdMissingAndNameWithSemicolon",
                         "\"business_date\": \"2026-12-14\",\n    \"first_id\": \"B-1\",",
                         R"("business_date": "x;y", "first_id": null,)",
                         "KASSE-01;2026-12-14T20:00:00+01:00;7;\"x;y\";2.3;None;B-9;Bäckerei Sonnenschein;"
                         "Lindenweg 4;04109;Leipzig;DEU;231/123/45678;DE123456789;1.234,50;100,00"},
        ClosingFieldCase{"AmountsAsTextAndNegative", R"("full_amount": 1234.5, "cash_amount": 100)",
                         R"("full_amount": "-0.001", "cash_amount": -1234567.891)",
                         "KASSE-01;2026-12-14T20:00:00+01:00;7;2026-12-14;2.3;B-1;B-9;Bäckerei Sonnenschein;"
                         "Lindenweg 4;04109;Leipzig;DEU;231/123/45678;DE123456789;-0,00;-1.234.567,89"},
        ClosingFieldCase{"NumbersAsTheyStand", R"("number": 7)", R"("number": 123456789012345678901234567890)",
                         "KASSE-01;2026-12-14T20:00:00+01:00;123456789012345678901234567890;2026-12-14;2.3;B-1;B-9;"
                         "Bäckerei Sonnenschein;Lindenweg 4;04109;Leipzig;DEU;231/123/45678;DE123456789;1.234,50;"
                         "100,00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionRun, MissingCashRegisterIdIsNamedAndNotBorrowedFromTheDocumentBefore) {
  TempDir tmp;
  // The complete document goes first on purpose: an id or creation date left over from it would
  // show up in the second record.
  write_file(tmp / "a.json", minimal_closing(1));
  std::string second = minimal_closing(2);
  replace_all(second, R"("location": {"cash_register": {"id": "KASSE-01", "software": {}, "vat_definitions": []}})",
              R"("location": {})");
  replace_all(second, R"("creation_date": "2026-12-14T20:00:00+01:00",)", "");
  write_file(tmp / "b.json", second);
  auto run = convert({tmp / "a.json", tmp / "b.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok);
  auto rows = csv_lines(tmp / "out/cashpointclosing.csv");
  ASSERT_EQ(rows.size(), 3u);
  // The first two cells, register id and creation date, are empty, then come the number 2 and the
  // date. The record is still written, so the header and two records make three lines.
  EXPECT_EQ(rows[2].substr(0, 15), ";;2;2026-12-14;");
  EXPECT_NE(run.console.find("DEBUG: EXCEPTION: 1: head.company.location.cash_register is missing\n"),
            std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("Error: Z Kassen Id missing in Jsonfile:  " + (tmp / "b.json") + "\n"), std::string::npos);
  EXPECT_NE(read_file(tmp / "out/_Parsing.log").find(" - Z Kassen Id missing in Jsonfile:  " + (tmp / "b.json")),
            std::string::npos);
}

// One replacement that keeps the JSON well formed but breaks its structure, with the start of the
// reason expected in the message.
struct BrokenDocumentCase {
  const char* name;
  const char* from;
  const char* to;
  const char* named;  // what the message must name
};

inline std::ostream& operator<<(std::ostream& os, const BrokenDocumentCase& c) { return os << c.name; }

class BrokenDocumentTest : public ::testing::TestWithParam<BrokenDocumentCase> {};

// The fault must cost exactly one document: nothing of it reaches the closing file, and the
// document after it is converted as usual.
TEST_P(BrokenDocumentTest, SkipsTheDocumentWithAMessageAndConvertsTheNext) {
  TempDir tmp;
  std::string broken = minimal_closing(1);
  replace_all(broken, GetParam().from, GetParam().to);
  write_file(tmp / "a.json", broken);
  write_file(tmp / "b.json", minimal_closing(2));
  auto run = convert({tmp / "a.json", tmp / "b.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok);
  auto rows = csv_lines(tmp / "out/cashpointclosing.csv");
  ASSERT_EQ(rows.size(), 2u) << "no record of the broken document";
  EXPECT_EQ(rows[1].substr(0, 37), "KASSE-01;2026-12-14T20:00:00+01:00;2;");
  // The path and the reason are joined into one search text, so the reason has to belong to this
  // document. It is searched for as a part, so more text may follow it.
  std::string expected = "Error: Skipped the rest of " + (tmp / "a.json") + ": " + GetParam().named;
  EXPECT_NE(run.console.find(expected), std::string::npos) << run.console;
  EXPECT_NE(read_file(tmp / "out/_Parsing.log").find(" - Skipped the rest of " + (tmp / "a.json")), std::string::npos);
}

// The replacements that put text or an array in place of an object open a dummy member "x" with
// the brace that was there, so the braces still balance and the parser accepts the file. A null
// amount and an absent one are told apart: "amount is None" against "amount is missing".
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDocumentTest,
    ::testing::Values(
        BrokenDocumentCase{
            "NoAddress",
            R"("address": {"street": "Lindenweg 4", "postal_code": "04109", "city": "Leipzig", "country_code": "DEU"},)",
            "", "head.company.address is missing"},
        BrokenDocumentCase{"NullFullAmount", R"("full_amount": 1234.5)", R"("full_amount": null)",
                           "cash_statement.payment.full_amount: amount is None"},
        BrokenDocumentCase{"NoCashAmount", R"(, "cash_amount": 100)", "",
                           "cash_statement.payment.cash_amount: amount is missing"},
        BrokenDocumentCase{"NoPayment", R"("payment": {)", R"("paymentx": {)", "cash_statement.payment is missing"},
        BrokenDocumentCase{"HeadNotAnObject", R"("head": {)", R"("head": "text", "x": {)", "head is not an object"},
        BrokenDocumentCase{"CompanyNotAnObject", R"("company": {)", R"("company": [], "x": {)",
                           "head.company is not an object"}),
    [](const auto& info) { return std::string(info.param.name); });

// A document that is not valid JSON is treated more severely than one with missing keys: the run
// stops there and reports failure. The third document is valid and is there to show that it is no
// longer converted.
TEST(ConversionRun, UnreadableSecondDocumentEndsTheRunKeepingWhatWasWritten) {
  TempDir tmp;
  write_file(tmp / "a.json", minimal_closing(1));
  write_file(tmp / "b.json", "{\"cash_point_closing\": ");
  write_file(tmp / "c.json", minimal_closing(3));
  auto run = convert({tmp / "a.json", tmp / "b.json", tmp / "c.json"}, tmp / "out");
  EXPECT_FALSE(run.result.ok);
  EXPECT_EQ(run.result.message, "Problem reading the following file: " + (tmp / "b.json") +
                                    "\n Please inspect the file or remove it from list for the moment.");
  // Header and the record of the first document only. A third line would mean the run had gone on
  // to the last document.
  EXPECT_EQ(csv_lines(tmp / "out/cashpointclosing.csv").size(), 2u);
  EXPECT_NE(run.console.find("DEBUG: EXCEPTION: 0: "), std::string::npos);
  EXPECT_NE(run.console.find("Error: Problem reading the following file: " + (tmp / "b.json") + "\n"),
            std::string::npos);
  // Neither the closing line on the console nor the finishing line in the log may appear, as both
  // belong to a run that reached its end.
  EXPECT_EQ(run.console.find("alles geschlossen"), std::string::npos);
  std::string log = read_file(tmp / "out/_Parsing.log");
  EXPECT_NE(log.find(" - Problem reading the following file: " + (tmp / "b.json")), std::string::npos);
  EXPECT_EQ(log.find("Finished parser"), std::string::npos);
}

// A document is read as it is converted, so a fault in its last receipt is
// met after its first rows: they, its console lines and its scratch totals
// must go again, leaving exactly what a fault in its first byte leaves.
TEST(ConversionRun, AFaultInTheLastReceiptLeavesNothingOfTheDocument) {
  TempDir tmp;
  const std::string examples = PC_EXAMPLES_DIR;
  const std::string day2 = read_file(examples + "/closing_example_day2.json");
  std::string late_fault = day2;
  // Adds one more element before the last closing bracket of the file. The misspelt literal "tru"
  // is a syntax error that a reader meets only after everything ahead of it has been read.
  late_fault.insert(late_fault.rfind(']'), R"(, {"head": tru})");
  write_file(tmp / "early.json", "{\"cash_point_closing\": ");
  write_file(tmp / "late.json", late_fault);
  const std::string first = examples + "/closing_example.json";
  // Both runs begin with the same good day and differ only in where the second document breaks, so
  // the early run serves as the expected result for the late one.
  auto early = convert({first, tmp / "early.json"}, tmp / "early");
  auto late = convert({first, tmp / "late.json"}, tmp / "late");
  ASSERT_FALSE(late.result.ok);
  EXPECT_EQ(late.result.message, "Problem reading the following file: " + (tmp / "late.json") +
                                     "\n Please inspect the file or remove it from list for the moment.");
  // The two scratch files are compared as well, because amounts left in them by the withdrawn
  // document would distort later totals without showing in any CSV.
  std::vector<std::string> names{"bar_check.log", "full_check.log"};
  for (const auto& spec : output_file_specs()) names.emplace_back(spec.name);
  for (const auto& name : names) EXPECT_EQ(read_file(tmp / "late/" + name), read_file(tmp / "early/" + name)) << name;
  std::string console = early.console;
  // The runs differ in directory and file name, so both are rewritten in the early run's text
  // before the comparison.
  replace_all(console, tmp / "early", tmp / "late");
  replace_all(console, "early.json", "late.json");
  // From the exception line on, the text depends on the kind of syntax error and may differ.
  // Without that line find gives npos, and substr then keeps the whole text.
  const auto cut = [](const std::string& text) { return text.substr(0, text.find("DEBUG: EXCEPTION: 0: ")); };
  EXPECT_EQ(cut(late.console), cut(console)) << "no line of the unreadable document";
}

// The checks after the run take their figures from what the run tallied as
// it wrote the rows; read back from the files they must come out the same,
// also where a row does not stand bare (a receipt id or a line's text with
// a quote, a line break or a ";").
struct TallyCase {
  // The replacement is made in the JSON source, so quotes and line breaks are written there as
  // JSON escapes.
  const char* name;
  const char* from;  // replaced in the first example day
  const char* to;
};

inline std::ostream& operator<<(std::ostream& os, const TallyCase& c) { return os << c.name; }

class TalliedChecksTest : public ::testing::TestWithParam<TallyCase> {};

TEST_P(TalliedChecksTest, EqualTheChecksOfTheFilesReadBack) {
  TempDir tmp;
  const std::string examples = PC_EXAMPLES_DIR;
  std::string day1 = read_file(examples + "/closing_example.json");
  // Tests the first character, so a case with nothing to replace converts the example day as it
  // is.
  if (*GetParam().from) replace_all(day1, GetParam().from, GetParam().to);
  write_file(tmp / "day1.json", day1);
  auto run = convert({tmp / "day1.json", examples + "/closing_example_day2.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok) << run.result.message;

  std::string skipped;
  ::testing::internal::CaptureStdout();
  // Repeats the check from the written files alone. Its console text must occur word for word
  // within what the run printed from its tally.
  const auto read_back = cross_check_business_cases(tmp / "out/", skipped);
  const std::string cross_console = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(run.console.find(cross_console), std::string::npos) << cross_console;
  // Has to be an ASSERT, because the loop uses an index from one list in the other.
  ASSERT_EQ(read_back.size(), run.result.verdicts.business_cases.size());
  for (std::size_t i = 0; i < read_back.size(); ++i) {
    const auto& a = read_back[i];
    const auto& b = run.result.verdicts.business_cases[i];
    // std::tie compares the six fields in one go without needing an equality operator on the
    // result type. The index printed on failure tells which business case differs.
    EXPECT_EQ(
        std::tie(a.z_kasse_id, a.z_nr, a.ust_schluessel, a.result.state, a.result.difference_cents, a.result.problem),
        std::tie(b.z_kasse_id, b.z_nr, b.ust_schluessel, b.result.state, b.result.difference_cents, b.result.problem))
        << i;
  }

  ::testing::internal::CaptureStdout();
  // The same check twice over the same files: first without a tally, then with the line counts the
  // run collected. Return value and console text must both agree.
  const auto from_files = check_csvs("ENG", tmp / "out", false);
  const std::string files_console = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  const auto from_tally = check_csvs("ENG", tmp / "out", false, &run.result.counted_lines);
  const std::string tally_console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(from_tally, from_files);
  EXPECT_EQ(tally_console, files_console);
}

// The quotation marks are part of the text to replace, so only a complete JSON string matches, not
// a longer one containing it. The C++ text "B\\\"04" is B\"04 in the JSON and B"04 once parsed.
// Only the first day is changed, so ordinary rows of the second day follow the unusual ones.
INSTANTIATE_TEST_SUITE_P(
    Rows, TalliedChecksTest,
    ::testing::Values(TallyCase{"AsWritten", "", ""}, TallyCase{"QuoteInAReceiptId", "\"B04\"", "\"B\\\"04\""},
                      TallyCase{"SemicolonInAReceiptId", "\"B04\"", "\"B;04\""},
                      TallyCase{"LineBreakInAReceiptId", "\"B04\"", "\"B\\n04\""},
                      TallyCase{"CarriageReturnInAReceiptId", "\"B04\"", "\"B\\r04\""},
                      TallyCase{"HashBeginsTheCashRegisterId", "\"HB-KN-KASSE-01\"", "\"#HB-KN-KASSE-01\""},
                      TallyCase{"SemicolonAndQuoteInALineText", "\"Roggenmischbrot 750 g\"",
                                "\"Roggen;misch\\\"brot\""},
                      TallyCase{"SemicolonInABusinessCaseName", "\"Pfand Tortenplatte\"", "\"Pfand;Platte\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionRun, InvalidUtf8IsAReadFailureNotACrash) {
  TempDir tmp;
  std::string doc = minimal_closing();
  // 0xE4 announces a three-byte UTF-8 sequence, but a plain "c" follows. The literal is split
  // because "c" is also a hex digit and would otherwise be taken into the escape.
  replace_all(doc, "Bäckerei",
              "B\xE4"
              "ckerei");  // Latin-1, not UTF-8
  write_file(tmp / "c.json", doc);
  auto run = convert({tmp / "c.json"}, tmp / "out");
  EXPECT_FALSE(run.result.ok);
  EXPECT_NE(run.result.message.find("Problem reading the following file: "), std::string::npos);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

TEST(ConversionRun, BundledExampleConvertsBothDays) {
  test::TempDir tmp;
  std::string dir = PC_EXAMPLES_DIR;
  auto run = convert({dir + "/closing_example.json", dir + "/closing_example_day2.json"}, tmp / "out");
  ASSERT_TRUE(run.result.ok) << run.result.message;
  auto rows = test::csv_lines(tmp / "out/cashpointclosing.csv");
  ASSERT_EQ(rows.size(), 3u);
  // The 50 characters cover register id, creation date and number of the first day, and end inside
  // the booking date.
  EXPECT_EQ(rows[1].substr(0, 50), "HB-KN-KASSE-01;2024-11-14T18:36:12+01:00;412;2024-");
  // The last 12 characters are the two totals of the second day, so this row is checked from its
  // other end.
  EXPECT_EQ(rows[2].substr(rows[2].size() - 12), ";28,30;11,20");
  EXPECT_EQ(run.console.find("Error: "), std::string::npos) << run.console;
}

}  // namespace
}  // namespace pc

namespace pc {

// GoogleTest finds this through the argument's namespace, so it stands in pc itself and not in the
// unnamed namespace, where that lookup would miss it.
inline void PrintTo(const RunProgress& p, std::ostream* os) {
  *os << p.documents_done << "/" << p.documents_total << " documents, " << p.receipts_done << "/" << p.receipts_total
      << " receipts";
}

namespace {

// The bundled example's two days through a run with a listener and a stop
// flag, as the windowed program starts it.
class PacedRunTest : public ::testing::Test {
 protected:
  // Converts both days and leaves the reports and the console text in the fixture for the test to
  // inspect. An empty listener is allowed.
  RunResult run(const std::function<void(const RunProgress&)>& listen) {
    ConversionRequest request{{day1, day2}, tmp / "out"};
    request.stop = &stop;
    request.progress = [&](const RunProgress& p) {
      // Recorded before the listener runs, so the report on which a test sets the stop flag is in
      // the list as well.
      reports.push_back(p);
      if (listen) listen(p);
    };
    runlog::reset();
    ::testing::internal::CaptureStdout();
    // Moving the request is harmless to its callback: that refers to the fixture and to the
    // listener argument, which both outlive the call, and not to the request.
    RunResult result = runParser(std::move(request));
    console = ::testing::internal::GetCapturedStdout();
    return result;
  }
  // Counts the receipts by parsing the example itself, so the expected totals do not come from the
  // run under test.
  std::size_t receipts_of(const std::string& path) {
    return Document::parse_file(path)->root()["cash_point_closing"]["transactions"].size();
  }
  // Takes off the header line. The file must have one: with no lines at all the unsigned
  // subtraction would wrap to a huge number.
  std::size_t data_rows(const char* file) { return test::csv_lines(tmp / (std::string("out/") + file)).size() - 1; }

  const std::string day1 = PC_EXAMPLES_DIR "/closing_example.json";
  const std::string day2 = PC_EXAMPLES_DIR "/closing_example_day2.json";
  test::TempDir tmp;
  // Handed to the run by address and set from inside the listener. GoogleTest builds a new fixture
  // for each test, so it starts out false each time.
  std::atomic<bool> stop{false};
  std::vector<RunProgress> reports;
  std::string console;
};

TEST_F(PacedRunTest, ReportsEachDocumentWithItsReceiptsAndTheEnd) {
  const RunResult result = run(nullptr);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(result.cancelled);
  // Small documents give no report among their receipts.
  EXPECT_EQ(reports, (std::vector<RunProgress>{
                         {0, 2, 0, receipts_of(day1)}, {1, 2, 0, 0}, {1, 2, 0, receipts_of(day2)}, {2, 2, 0, 0}}));
}

TEST_F(PacedRunTest, AStopBetweenDocumentsClosesTheFilesAndKeepsTheFirstDay) {
  const RunResult result = run([this](const RunProgress& p) {
    // First true at {1, 2, 0, 0}, when day one is finished and day two has not been read. That is
    // why the message says "before" and not "during".
    if (p.documents_done == 1) stop = true;
  });
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "Cancelled before " + day2 + "; the files hold what was converted until then");
  EXPECT_EQ(result.directory, tmp / "out");
  // One entry, for the finished day only. ASSERT protects the access to element 0 that follows.
  ASSERT_EQ(result.closings.size(), 1u);
  EXPECT_EQ(result.closings[0].z_nr, "412");
  EXPECT_EQ(data_rows("cashpointclosing.csv"), 1u);
  EXPECT_GT(data_rows("transactions.csv"), 0u);
  // Closed as after a whole run: every file ends in a complete line, the
  // scratch totals are gone, and nothing was reconciled.
  for (const auto& spec : output_file_specs()) {
    const std::string text = test::read_file(tmp / ("out/" + std::string(spec.name)));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << spec.name;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/bar_check.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/full_check.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/sum_check.log"));
  EXPECT_EQ(console.find("Now working on json_file :" + day2), std::string::npos) << console;
  EXPECT_NE(console.find(result.message + "\n"), std::string::npos) << console;
}

TEST_F(PacedRunTest, AStopAmongTheReceiptsLeavesTheRestOfTheDocumentUnwritten) {
  // Set when the second day has been read, before its first receipt.
  const RunResult result = run([this](const RunProgress& p) {
    // The receipt total rules out the report between the documents, where it is still zero, so the
    // flag is set at the first report that knows the second day's receipts.
    if (p.documents_done == 1 && p.receipts_total > 0) stop = true;
  });
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.message, "Cancelled during " + day2 + "; the files hold what was converted until then");
  ASSERT_EQ(result.closings.size(), 2u);
  // The second closing's own record is written, none of its receipts.
  EXPECT_EQ(data_rows("cashpointclosing.csv"), 2u);
  // The row counts of a closing are indexed by output file, hence the cast of the enumerator. Zero
  // here and more than zero for the first day show that the stop took effect before any receipt of
  // day two.
  EXPECT_EQ(result.closings[1].rows[static_cast<std::size_t>(OutFile::transactions)], 0u);
  EXPECT_GT(result.closings[0].rows[static_cast<std::size_t>(OutFile::transactions)], 0u);
}

TEST_F(PacedRunTest, AStopBeforeTheRunConvertsNothingButLeavesTheTwentyHeaders) {
  // Set before the call, and run() does not clear it, so the parser finds the flag raised from the
  // start and sends no report.
  stop = true;
  const RunResult result = run(nullptr);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.closings.empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(data_rows("cashpointclosing.csv"), 0u);
}

TEST_F(PacedRunTest, TheDefaultRequestAnnouncesEachDocumentAndAQuietOneDoesNot) {
  auto console_of = [&](bool announce) {
    ConversionRequest request{{day1}, tmp / "out"};
    request.announce_documents = announce;
    runlog::reset();
    ::testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and would not
    // compile in a lambda that returns a string.
    EXPECT_TRUE(runParser(std::move(request)).ok);
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(test::count_of(console_of(true), "Now working on json_file :" + day1 + "\n"), 1u);
  const std::string quiet = console_of(false);
  EXPECT_EQ(quiet.find("Now working on json_file"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("alles geschlossen\n"), std::string::npos) << quiet;
  // Both runs write to the same directory and the log is continued, so two entries mean that the
  // quiet run logged the document too. Only its console line is suppressed.
  EXPECT_EQ(test::count_of(test::read_file(tmp / "out/_Parsing.log"), " - Now working on json_file :" + day1), 2u);
}

}  // namespace
}  // namespace pc
