/*
 * Builds output folders in temporary directories, runs check_csvs on them and compares both the
 * returned verdict and the printed line counts. Each test starts from a full set that
 * write_output_set lays down and marks complete, then changes files or the marker to reach the
 * state it needs. The order matters: a file changed after the marker was written turns the verdict
 * into an incomplete-export notice, so a test that is only about counting has to mark the folder
 * again. Standard output is captured around each call because the check prints there as well as
 * returning its text.
 */
#include "after_run/reconciliation/output_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "output_set_fixture.h"
#include "test_support.h"

namespace pc {
namespace {

using test::record;
using test::TempDir;
using test::write_file;
using test::write_table;

// All twenty files with their header; those not in `header_only` also hold
// one record.
void write_output_set(const std::string& dir, const std::set<std::string>& header_only) {
  for (auto name : files_to_subset()) {
    // An empty list leaves just the header, so the file counts 1 line; with the record it counts
    // 2.
    std::vector<std::string> records;
    if (!header_only.count(std::string(name)))
      records.push_back(record(name, "KASSE-01", "2026-12-14T20:00:00+01:00", "7"));
    write_table(dir + "/" + std::string(name), test::header_of(name), records);
  }
  // Comes after the last write, because the check compares the files with what the marker
  // recorded.
  test::mark_complete(dir);
}

std::set<std::string> all_files() {
  std::set<std::string> names;
  for (auto name : files_to_subset()) names.emplace(name);
  return names;
}

// One folder state with the exact text expected for it. The sub flag changes the wording only when
// some file is header-only: the NoneEmpty cases expect the same text with and without it.
struct VerdictCase {
  const char* name;
  const char* language;
  bool sub;
  std::set<std::string> header_only;
  const char* verdict;
};

// Lets GoogleTest print a case by its name; without the operator it would dump the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const VerdictCase& c) { return os << c.name; }

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, CountsTheHeaderOnlyFiles) {
  TempDir tmp;
  write_output_set(tmp.path().string(), GetParam().header_only);
  ::testing::internal::CaptureStdout();
  auto verdict = check_csvs(GetParam().language, tmp.path().string(), GetParam().sub);
  ::testing::internal::GetCapturedStdout();
  // ASSERT, not EXPECT: the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(*verdict, GetParam().verdict);
}

// Texts are compared byte for byte, including odd punctuation such as "!." and the final newline
// that the texts for empty files have and the all-clear lacks. The lambda turns the name field
// into the test name, so names must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Verdict,
    ::testing::Values(
        VerdictCase{"NoneEmptyDE", "DE", false, {}, "0 leere Dateien erstellt. Sieht gut aus!"},
        VerdictCase{"NoneEmptyDESub", "DE", true, {}, "0 leere Dateien erstellt. Sieht gut aus!"},
        VerdictCase{"NoneEmptyENG", "ENG", false, {}, "0 empty files created. Looks good!"},
        VerdictCase{"NoneEmptyENGSub", "ENG", true, {}, "0 empty files created. Looks good!"},
        VerdictCase{"TwoEmptyDE",
                    "DE",
                    false,
                    {"slaves.csv", "payment.csv"},
                    "2 leere Datei(en) (nur mit Kopfzeile) erstellt. Muss nicht bedeuten, dass etwas schief "
                    "gegangen ist.\n"},
        VerdictCase{"TwoEmptyDESub",
                    "DE",
                    true,
                    {"slaves.csv", "payment.csv"},
                    "2 leere Datei(en) (nur mit Kopfzeile) erstellt.\nWenn Anzahl zu der vor dem Unterteilen sich "
                    "stark unterscheidet, evtl ausgewählten Bereich überprüfen!.\n"},
        VerdictCase{"TwoEmptyENG",
                    "ENG",
                    false,
                    {"slaves.csv", "payment.csv"},
                    "2 empty files (only header) created. Does not necessarily imply that something went wrong.\n"},
        VerdictCase{"TwoEmptyENGSub",
                    "ENG",
                    true,
                    {"slaves.csv", "payment.csv"},
                    "2 empty files (only header) created. If number differs files before subset, check subsetting "
                    "range!.\n"},
        VerdictCase{"AllEmpty", "ENG", false, all_files(),
                    "20 empty files (only header) created. Does not necessarily imply that something went "
                    "wrong.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs what the run reported about itself with the verdict expected from it; header_only varies
// the count separately from the loss.
struct LossCase {
  const char* name;
  const char* language;
  RunVerdict verdict;  // what the marker says of the run
  bool marked;         // false: no marker at all
  std::set<std::string> header_only;
  const char* verdict_text;  // the whole verdict
};

std::ostream& operator<<(std::ostream& os, const LossCase& c) { return os << c.name; }

class LossVerdict : public ::testing::TestWithParam<LossCase> {};

// One verdict: a folder that is incomplete or whose run lost something
// never ends with the all-clear.
TEST_P(LossVerdict, NeverSaysLooksGood) {
  const LossCase& c = GetParam();
  TempDir tmp;
  const std::string dir = tmp.path().string();
  write_output_set(dir, c.header_only);
  std::vector<WrittenFile> files;
  // The marker lists size and hash for each file, so both are taken from the bytes on disk. Any
  // mismatch would add a complaint about the file and hide the loss under test.
  for (const auto& spec : output_file_specs()) {
    const std::string bytes = test::read_file(dir + "/" + std::string(spec.name));
    files.push_back({std::string(spec.name), bytes.size(), sha256_hex(bytes)});
  }
  // Takes the place of the plain marker from write_output_set, this time carrying the run's
  // verdict.
  write_completion_marker(dir + "/", files, c.verdict);
  if (!c.marked) std::filesystem::remove(dir + "/.export-complete");
  ::testing::internal::CaptureStdout();
  const auto verdict = check_csvs(c.language, dir, false);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(*verdict, c.verdict_text);
}

// Builds the verdict of a run that left out the given number of line records. One order is always
// added too, so each case also shows that such an entry is not counted: lost(1) holds two entries,
// yet the text says 1 record.
RunVerdict lost(std::size_t records, std::vector<std::string> serious = {}, int status = 0) {
  RunVerdict v;
  v.exit_status = status;
  for (std::size_t i = 0; i < records; ++i)
    v.left_out.push_back({"line", "K1", "7", "a.json", "lines.csv", "1/2", "x"});
  // Unlike the line entries, this one has an empty last field and names no output file; lost(0)
  // must still give the all-clear.
  v.left_out.push_back({"order", "K1", "7", "a.json", "", "3", ""});
  v.serious = std::move(serious);
  return v;
}

// Causes are joined with "; " on the first line and the count of empty files follows on the
// second. Exit status 2 goes unmentioned when left-out records and a serious problem already
// explain the loss, whereas status 1 with nothing else is itself the reported cause.
INSTANTIATE_TEST_SUITE_P(
    Cases, LossVerdict,
    ::testing::Values(
        LossCase{"OrdersOnPurposeAreNoLoss", "ENG", lost(0), true, {}, "0 empty files created. Looks good!"},
        LossCase{"OneRecordLeftOut",
                 "ENG",
                 lost(1),
                 true,
                 {},
                 "Export incomplete: the conversion left out 1 record\n"
                 "0 empty files created, but the export is incomplete: see above."},
        LossCase{"RecordsAndASeriousProblemDE",
                 "DE",
                 lost(2, {"a VAT key"}, 2),
                 true,
                 {},
                 "Export unvollständig: die Umwandlung hat 2 Datensätze ausgelassen; 1 schwerwiegendes Problem\n"
                 "0 leere Dateien erstellt, aber der Export ist unvollständig: siehe oben."},
        LossCase{"AFailedStatusAlone",
                 "ENG",
                 lost(0, {}, 1),
                 true,
                 {"pa.csv"},
                 "Export incomplete: the conversion ended with exit status 1\n"
                 "1 empty files created, but the export is incomplete: see above."},
        LossCase{"NoMarker",
                 "ENG",
                 {},
                 false,
                 {},
                 "Export incomplete: no .export-complete: the run that wrote these files did not finish (or wrote "
                 "them before folders were marked complete)\n"
                 "0 empty files created, but the export is incomplete: see above."}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder is complete and has no empty files, so the language alone decides that no verdict
// comes back. "EN" is not accepted as a short form of "ENG".
TEST(OutputCheck, AnyOtherLanguageGivesNoVerdict) {
  TempDir tmp;
  write_output_set(tmp.path().string(), {});
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(check_csvs("EN", tmp.path().string(), false).has_value());
  EXPECT_FALSE(check_csvs("", tmp.path().string(), false).has_value());
  ::testing::internal::GetCapturedStdout();
}

struct CountCase {
  const char* name;
  std::string text;  // the whole content of payment.csv
  bool header_only;
};

std::ostream& operator<<(std::ostream& os, const CountCase& c) { return os << c.name; }

class LineCounting : public ::testing::TestWithParam<CountCase> {};

// Only payment.csv varies; the other files keep their record, so the count of empty files is 0 or
// 1.
TEST_P(LineCounting, DecidesWhetherAFileIsHeaderOnly) {
  TempDir tmp;
  write_output_set(tmp.path().string(), {});
  write_file(tmp / "payment.csv", GetParam().text);
  // Renews the marker after payment.csv was replaced; otherwise the verdict would open with the
  // incomplete notice instead of the count.
  test::mark_complete(tmp.path().string());
  ::testing::internal::CaptureStdout();
  auto verdict = check_csvs("ENG", tmp.path().string(), false);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(verdict.has_value());
  // The space belongs to the comparison: "1 " cannot match a count such as 10.
  EXPECT_EQ(verdict->substr(0, 2), GetParam().header_only ? "1 " : "0 ") << *verdict;
}

// A file is header-only when at most one line counts. Blank lines, white-space lines and lines
// whose first character is # do not count, but " #row" does. CRLF, CR or LF ends a line, and a
// last line without an ending still counts, so "H\nrow" gives 2. A header starting with # is
// skipped like any comment, leaving "#H\r\nrow\r\n" with one line.
INSTANTIATE_TEST_SUITE_P(Cases, LineCounting,
                         ::testing::Values(CountCase{"HeaderAndRecord", "H\r\nrow\r\n", false},
                                           CountCase{"HeaderOnly", "H\r\n", true}, CountCase{"ZeroLength", "", true},
                                           CountCase{"BlankAndWhiteSpaceLines", "H\r\n\r\n  \t\r\n\n", true},
                                           CountCase{"CommentLines", "H\r\n#row\r\n# another\r\n", true},
                                           CountCase{"BlankBeforeTheHashIsCounted", "H\r\n #row\r\n", false},
                                           CountCase{"LinesEndingInCarriageReturnAlone", "H\rrow\r", false},
                                           CountCase{"LinesEndingInLineFeedAlone", "H\nrow", false},
                                           CountCase{"HeaderThatIsAComment", "#H\r\nrow\r\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputCheck, PrintsTheCountsInAscendingOrderAndNamesAMissingFile) {
  TempDir tmp;
  write_output_set(tmp.path().string(), {"vat.csv"});
  write_file(tmp / "lines.csv", std::string(test::header_of("lines.csv")) + "\r\na\r\nb\r\n");
  // The marker is deliberately not renewed after these changes, so the verdict has to report them
  // as well as count.
  std::filesystem::remove(tmp / "slaves.csv");
  ::testing::internal::CaptureStdout();
  auto verdict = check_csvs("DE", tmp.path().string(), false);
  std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(verdict.has_value());
  // The set changed after its marker was written: that comes first.
  EXPECT_EQ(verdict->rfind("Export unvollständig: lines.csv has ", 0), 0u) << *verdict;
  // The count starts a later line, after the notice. The 2 are slaves.csv, which is missing, and
  // vat.csv, which has only its header.
  EXPECT_NE(verdict->find("\n2 "), std::string::npos) << "the missing file counts as header-only";
  // rfind with position 0 tests for a prefix: the read error must come before all counts, and the
  // counts then start from the smallest. Header lines are included, hence 1 for vat.csv.
  EXPECT_EQ(console.rfind("Cannot read " + (tmp / "slaves.csv") +
                              " (No such file or directory), counted as "
                              "header-only\nslaves.csv: 0\nvat.csv: 1\nreferences.csv: 2\n",
                          0),
            0u)
      << console;
  // lines.csv has a header and two rows, so its 3 comes after the files with 2.
  EXPECT_NE(console.find("payment.csv: 2\nlines.csv: 3\n"), std::string::npos) << console;
}

}  // namespace
}  // namespace pc
