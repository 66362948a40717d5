// The export check on small file sets written by hand: a clean set gives no
// finding, each fault exactly its own.
#include "after_run/export_validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fileset/output_files.h"
#include "output_set_fixture.h"
#include "test_support.h"

namespace pc {
namespace {

using test::record;
using test::TempDir;

struct DecimalsCase {
  const char* text;
  int decimals;
};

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

TEST(ShownValueTest, SixtyCharactersAtMostAndOnOneLine) {
  const std::string sixty_umlauts = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "ä";
    return s;
  }();
  EXPECT_EQ(character_count(sixty_umlauts), 60u);
  EXPECT_EQ(shown_value(sixty_umlauts), sixty_umlauts);
  EXPECT_EQ(shown_value(sixty_umlauts + "ö"), sixty_umlauts + "...");
  EXPECT_EQ(shown_value("Zeile 1\r\nZeile 2"), "Zeile 1\\r\\nZeile 2");
}

constexpr const char* kKasse = "KASSE-01";
constexpr const char* kCreated = "2026-12-14T20:00:00+01:00";

// One closing with a receipt "B1" of type Beleg, its line and its payment;
// every other file holds its header alone.
class ExportSet {
 public:
  explicit ExportSet(const std::string& dir) : dir_(dir) {
    for (const auto& spec : output_file_specs()) rows_[std::string(spec.name)];
    add("cashpointclosing.csv", {{"Z_BUCHUNGSTAG", "2026-12-14"},
                                 {"NAME", "Bäckerei Sonnenschein"},
                                 {"Z_SE_ZAHLUNGEN", "1.234,50"},
                                 {"Z_SE_BARZAHLUNGEN", "100,00"}});
    add("location.csv", {{"LOC_NAME", "Filiale Nord"}});
    add("cashregister.csv", {{"KASSE_BASISWAEH_CODE", "EUR"}, {"KEINE_UST_ZUORDNUNG", "0"}});
    add("vat.csv", {{"UST_SCHLUESSEL", "1"}, {"UST_SATZ", "19,00"}});
    add("transactions.csv", {{"BON_ID", "B1"}, {"BON_NR", "1"}, {"BON_TYP", "Beleg"}, {"UMS_BRUTTO", "12,90"}});
    add("lines.csv", {{"BON_ID", "B1"}, {"POS_ZEILE", "1"}, {"MENGE", "4,000"}, {"STK_BR", "0,45000"}});
    add("datapayment.csv", {{"BON_ID", "B1"}, {"ZAHLART_TYP", "Bar"}, {"BASISWAEH_BETRAG", "12,90"}});
  }
  void add(const std::string& file, const std::map<std::string, std::string>& cells, const char* z_nr = "7") {
    rows_[file].push_back(record(file, kKasse, kCreated, z_nr, cells));
  }
  void set(const std::string& file, const std::map<std::string, std::string>& cells) {
    rows_[file].back() = record(file, kKasse, kCreated, "7", cells);
  }
  void clear(const std::string& file) { rows_[file].clear(); }
  void write() const {
    for (const auto& [file, rows] : rows_) test::write_table(dir_ + "/" + file, test::header_of(file), rows);
    test::mark_complete(dir_);
  }

 private:
  std::string dir_;
  std::map<std::string, std::vector<std::string>> rows_;
};

std::string one_line(const ExportFinding& f) {
  return f.file + "|" + std::to_string(f.line) + "|" + f.column + "|" + f.value + "|" + f.problem;
}

struct FaultCase {
  const char* name;
  std::function<void(ExportSet&)> fault;
  std::vector<std::string> findings;  // file|line|column|value|problem
};

class ExportFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExportFaultTest, NamesExactlyTheFault) {
  TempDir dir;
  ExportSet set(dir.path().string());
  GetParam().fault(set);
  set.write();
  const ExportCheckResult result = check_export(dir.path().string(), "ENG");
  std::vector<std::string> found;
  for (const auto& f : result.findings) found.push_back(one_line(f));
  EXPECT_EQ(found, GetParam().findings);
}

const std::string kName61 = "Bäckerei und Konditorei Sonnenschein am Lindenweg, Filiale 01";
const std::string kName60 = "Bäckerei und Konditorei Sonnenschein am Lindenweg, Filiale 1";

INSTANTIATE_TEST_SUITE_P(
    Faults, ExportFaultTest,
    ::testing::Values(
        FaultCase{"Clean", [](ExportSet&) {}, {}},
        FaultCase{"NameOfSixtyCharactersFits",
                  [](ExportSet& s) {
                    s.set("cashpointclosing.csv", {{"NAME", kName60}});
                  },
                  {}},
        FaultCase{"NameOfSixtyOneCharacters",
                  [](ExportSet& s) {
                    s.set("cashpointclosing.csv", {{"NAME", kName61}});
                  },
                  {"cashpointclosing.csv|2|NAME|" + kName61.substr(0, kName61.size() - 1) +
                   "...|61 characters, at most 60 allowed"}},
        FaultCase{"ThreeDecimalsInATwoDecimalColumn",
                  [](ExportSet& s) {
                    s.set("vat.csv", {{"UST_SCHLUESSEL", "1"}, {"UST_SATZ", "19,125"}});
                  },
                  {"vat.csv|2|UST_SATZ|19,125|3 decimals, at most 2 allowed"}},
        FaultCase{"DecimalsInAWholeNumberColumn",
                  [](ExportSet& s) {
                    s.set("vat.csv", {{"UST_SCHLUESSEL", "1,5"}, {"UST_SATZ", "19,00"}});
                  },
                  {"vat.csv|2|UST_SCHLUESSEL|1,5|not a whole number"}},
        FaultCase{"NotANumber",
                  [](ExportSet& s) {
                    s.set("transactions.csv",
                          {{"BON_ID", "B1"}, {"BON_NR", "None"}, {"BON_TYP", "Beleg"}, {"UMS_BRUTTO", "12.90"}});
                  },
                  {"transactions.csv|2|BON_NR|None|not a number in German form (1.234,56)",
                   "transactions.csv|2|UMS_BRUTTO|12.90|not a number in German form (1.234,56)"}},
        FaultCase{"ClosingWithoutVat",
                  [](ExportSet& s) { s.clear("vat.csv"); },
                  {"cashpointclosing.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR|KASSE-01 / 2026-12-14T20:00:00+01:00 / "
                   "7|closing has no row in vat.csv"}},
        FaultCase{"ClosingOnlyInLaterFiles",
                  [](ExportSet& s) {
                    s.add("payment.csv", {{"ZAHLART_TYP", "Bar"}, {"Z_ZAHLART_BETRAG", "5,00"}}, "8");
                  },
                  {"payment.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR|KASSE-01 / 2026-12-14T20:00:00+01:00 / 8|closing "
                   "has no row in cashpointclosing.csv",
                   "payment.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR|KASSE-01 / 2026-12-14T20:00:00+01:00 / 8|closing "
                   "has no row in location.csv",
                   "payment.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR|KASSE-01 / 2026-12-14T20:00:00+01:00 / 8|closing "
                   "has no row in cashregister.csv",
                   "payment.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR|KASSE-01 / 2026-12-14T20:00:00+01:00 / 8|closing "
                   "has no row in vat.csv"}},
        FaultCase{"BelegWithoutPayment",
                  [](ExportSet& s) { s.clear("datapayment.csv"); },
                  {"transactions.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID|KASSE-01 / "
                   "2026-12-14T20:00:00+01:00 / 7 / B1|receipt of type Beleg has no row in datapayment.csv"}},
        FaultCase{"BelegWithoutLines",
                  [](ExportSet& s) { s.clear("lines.csv"); },
                  {"transactions.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID|KASSE-01 / "
                   "2026-12-14T20:00:00+01:00 / 7 / B1|receipt of type Beleg has no row in lines.csv"}},
        FaultCase{"OtherReceiptTypesNeedNoLines",
                  [](ExportSet& s) {
                    s.add("transactions.csv", {{"BON_ID", "B2"}, {"BON_NR", "2"}, {"BON_TYP", "AVTransfer"}});
                  },
                  {}},
        FaultCase{"PaymentOfAnotherReceiptDoesNotCount",
                  [](ExportSet& s) {
                    s.set("datapayment.csv", {{"BON_ID", "B9"}, {"ZAHLART_TYP", "Bar"}});
                  },
                  {"transactions.csv|2|Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID|KASSE-01 / "
                   "2026-12-14T20:00:00+01:00 / 7 / B1|receipt of type Beleg has no row in datapayment.csv"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BrokenFileCase {
  const char* name;
  const char* text;  // of vat.csv; nullptr: no such file
  const char* finding;
};

class BrokenFileTest : public ::testing::TestWithParam<BrokenFileCase> {};

// A file that cannot be checked is named once, not once per closing.
TEST_P(BrokenFileTest, IsNamedOnceAndTheRestIsChecked) {
  TempDir dir;
  ExportSet set(dir.path().string());
  set.set("cashpointclosing.csv", {{"NAME", kName61}});
  set.write();
  const std::string vat = dir / "vat.csv";
  if (GetParam().text) test::write_file(vat, GetParam().text);
  else std::filesystem::remove(vat);
  const ExportCheckResult result = check_export(dir.path().string(), "ENG");
  std::vector<std::string> found;
  for (const auto& f : result.findings) found.push_back(one_line(f));
  std::string expected = GetParam().finding;
  test::replace_all(expected, "{vat}", vat);
  EXPECT_EQ(found, (std::vector<std::string>{"cashpointclosing.csv|2|NAME|" + kName61.substr(0, kName61.size() - 1) +
                                                 "...|61 characters, at most 60 allowed",
                                             expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenFileTest,
    ::testing::Values(
        BrokenFileCase{"Missing", nullptr,
                       "vat.csv|0|||file cannot be read: Cannot read {vat}: No such file or directory"},
        BrokenFileCase{"OtherHeader", "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SATZ\r\nKASSE-01;x;7;19,00\r\n",
                       "vat.csv|1||Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SATZ|header differs from the columns of this "
                       "file; values not checked"},
        BrokenFileCase{"ShortRow",
                       "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL;UST_SATZ;UST_BESCHR\r\nKASSE-01;x;7;1\r\n",
                       "vat.csv|0|||file cannot be read: line 2 has 4 cells, the header has 6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValidationLogTest, FindingsThenEveryFileThenTheSummary) {
  TempDir dir;
  ExportSet set(dir.path().string());
  set.set("vat.csv", {{"UST_SCHLUESSEL", "1"}, {"UST_SATZ", "19,125"}, {"UST_BESCHR", "\"Regelsatz; voll\""}});
  set.clear("datapayment.csv");
  set.write();
  const ExportCheckReport report = validate_export(dir.path().string(), "DE");
  EXPECT_EQ(report.log_path, dir / "validation.log");
  const std::string log = test::read_file(report.log_path);
  const std::string expected_start =
      "vat.csv; 2; UST_SATZ; \"19,125\"; 3 Nachkommastellen, höchstens 2 erlaubt\n"
      "transactions.csv; 2; Z_KASSE_ID / Z_ERSTELLUNG / Z_NR / BON_ID; \"KASSE-01 / 2026-12-14T20:00:00+01:00 / 7 / "
      "B1\"; Beleg ohne Zeile in datapayment.csv\n"
      "\n"
      "cashpointclosing.csv: 1 Zeilen, 0 Beanstandungen\n"
      "location.csv: 1 Zeilen, 0 Beanstandungen\n"
      "cashregister.csv: 1 Zeilen, 0 Beanstandungen\n"
      "slaves.csv: 0 Zeilen, 0 Beanstandungen\n"
      "pa.csv: 0 Zeilen, 0 Beanstandungen\n"
      "tse.csv: 0 Zeilen, 0 Beanstandungen\n"
      "vat.csv: 1 Zeilen, 1 Beanstandungen\n";
  EXPECT_EQ(log.substr(0, expected_start.size()), expected_start);
  EXPECT_NE(log.find("\ntransactions.csv: 1 Zeilen, 1 Beanstandungen\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nreferences.csv: 0 Zeilen, 0 Beanstandungen\n"), std::string::npos) << log;
  EXPECT_EQ(report.summary, "Exportprüfung: 2 Beanstandung(en), Einzelheiten in " + (dir / "validation.log") +
                                "\nvat.csv: 1\ntransactions.csv: 1");
}

struct SummaryCase {
  const char* code;
  const char* summary;
};

class CleanSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(CleanSummaryTest, SaysPlainlyThatThereIsNothing) {
  TempDir dir;
  ExportSet(dir.path().string()).write();
  const ExportCheckReport report = validate_export(dir.path().string(), GetParam().code);
  EXPECT_TRUE(report.result.findings.empty());
  EXPECT_EQ(report.summary, GetParam().summary);
  EXPECT_EQ(test::read_file(report.log_path).rfind("cashpointclosing.csv: 1 ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Languages, CleanSummaryTest,
                         ::testing::Values(SummaryCase{"DE",
                                                       "Exportprüfung: keine Beanstandungen in den zwanzig Dateien."},
                                           SummaryCase{"ENG", "Export check: no findings in the twenty files."}),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
}  // namespace pc
