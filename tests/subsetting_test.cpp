/*
 * Runs the subsetting on a small export in a temporary folder and checks the files it leaves, its
 * console text and its RunResult. The path is the same nearly throughout: write_source lays down
 * the export, a test may then overwrite or remove single files, subset runs the request, and the
 * target folder is read back. Kept rows are compared either as lists of Z numbers or byte for byte
 * where quoting matters. Table-driven cases cover ranges, hand-edited rows and failures, and the
 * last test checks the number and date readers on their own.
 */
#include "after_run/subsetting/subsetting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "after_run/reconciliation/output_check.h"
#include "fileset/csv_table.h"
#include "fileset/export_folder.h"
#include "output_set_fixture.h"
#include "report/run_log.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::record;
using test::TempDir;
using test::write_file;
using test::write_table;

// Four closings of one register, one record each in every file; March 2000
// holds Z numbers 4 and 5.
const std::vector<std::pair<std::string, std::string>> kClosings = {
    {"3", "2000-02-29T10:00:00+01:00"},
    {"4", "2000-03-01T00:00:00+01:00"},
    {"5", "2000-03-31T23:59:59+02:00"},
    {"6", "2000-04-01T08:00:00+02:00"},
};

// Cells of lines.csv in the form the conversion writes them.
const std::map<std::string, std::string> kLineCells = {
    {"ARTIKELTEXT", "\"Brot;hell\""},  // a;b in quotes
    {"GTIN", "0042"},
    {"WARENGR", "\"Bio\" Brot"},     // bare, although it begins with a quote
    {"EINHEIT", "\"x\"\"y;z\""},     // quote and semicolon
    {"GV_NAME", "\"Zeile\rzwei\""},  // carriage return
};

// Gives each file the same four Z numbers, so one expected list fits whatever file is read back.
// Call it before spoiling or replacing a file, because it writes the whole set and would undo the
// change.
void write_source(const std::string& dir) {
  fs::create_directories(dir);
  for (auto name : files_to_subset()) {
    std::vector<std::string> records;
    // The awkward cells go into lines.csv alone; the other files pass an empty map, so record gets
    // no special cells for them.
    for (const auto& [z_nr, created] : kClosings)
      records.push_back(
          record(name, "KASSE-01", created, z_nr, name == "lines.csv" ? kLineCells : decltype(kLineCells){}));
    write_table(dir + "/" + std::string(name), test::header_of(name), records);
  }
}

// Reduces a table to its third column, which is Z_NR in these files. The expected lists hold no
// header cell, so the loop relies on CsvTable having taken the header line already. A row of fewer
// than three cells makes at(2) throw, which fails the test.
std::vector<std::string> z_numbers_of(const std::string& text) {
  CsvTable table(text);
  std::vector<std::string> z_numbers, cells;
  while (table.next_row(cells)) z_numbers.push_back(cells.at(2));
  return z_numbers;
}

std::vector<std::string> z_numbers_in(const std::string& path) { return z_numbers_of(read_file(path)); }

// The two outputs are kept apart because a failure reports different things in each: the message
// names the file that stopped the run, while the cause appears on the console.
struct Subset {
  RunResult result;
  std::string console;
};

// Resets the run log first, so that entries of an earlier run in the same process do not mix with
// this one. Only the run itself is captured, and both outputs come back together so that a failed
// check can print the console text.
Subset subset(const SubsetRequest& request) {
  runlog::reset();
  ::testing::internal::CaptureStdout();
  Subset s;
  s.result = runSubParser(request);
  s.console = ::testing::internal::GetCapturedStdout();
  return s;
}

// Files written under a temporary name and never renamed into place.
std::vector<std::string> temporary_files(const std::string& dir) {
  // Looks in the folder itself, not below it. The iterator throws when the folder does not exist,
  // so callers pass a target the run has created or the source folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".part-") != std::string::npos) names.push_back(e.path().filename().string());
  return names;
}

// The mode decides how the two bounds are read: as whole numbers for ZNR, as DD/MM/YYYY for the
// dates. An empty kept list also means that the run must report an empty subset.
struct RangeCase {
  const char* name;
  const char* mode;
  const char* first;
  const char* second;
  std::vector<std::string> kept;
};

std::ostream& operator<<(std::ostream& os, const RangeCase& c) { return os << c.name; }

class Range : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Range, KeepsTheRowsInsideBothBoundsInEveryFile) {
  TempDir tmp;
  write_source(tmp / "out");
  const auto& c = GetParam();
  // The request is given in the order target folder, mode, first bound, second bound, source
  // folder. The target here lies inside the source folder.
  auto s = subset({tmp / "out/sub", c.mode, c.first, c.second, tmp / "out"});
  ASSERT_TRUE(s.result.ok) << s.console;
  // A range without a closing still writes the files, and says it is empty.
  EXPECT_EQ(s.result.message, "\nSubsetting in " + (tmp / "out/sub") + "/" +
                                  (c.kept.empty() ? "\n" + std::string(kEmptySubsetMessage) : std::string()));
  EXPECT_EQ(s.result.empty_subset, c.kept.empty());
  EXPECT_EQ(s.result.directory, tmp / "out/sub");
  for (auto name : files_to_subset()) {
    const std::string file = tmp / ("out/sub/" + std::string(name));
    EXPECT_EQ(z_numbers_in(file), c.kept) << name;
    // The two extra characters take in the line end, so the header must close with CR and LF even
    // when no row follows it.
    EXPECT_EQ(read_file(file).substr(0, test::header_of(name).size() + 2), std::string(test::header_of(name)) + "\r\n");
  }
  EXPECT_TRUE(temporary_files(tmp / "out/sub").empty());
  EXPECT_EQ(incompleteness(tmp / "out/sub/", true), std::nullopt) << "the subset folder is marked complete";
}

// The day is taken as written, without converting the offset. Z number 4 was created at
// 2000-03-01T00:00:00+01:00, which is 23:00 on 29 February in UTC; converting would drop it from
// the March cases and add it to OneDay. Z number 5 stands one second before the end of 31 March,
// so it tests the upper bound. The bounds " 5" and "+3 " also show that blanks and a plus sign are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, Range,
    ::testing::Values(
        RangeCase{"ZnrBothBoundsIncluded", "ZNR", "3", "5", {"3", "4", "5"}},
        RangeCase{"ZnrInEitherOrder", "ZNR", " 5", "+3 ", {"3", "4", "5"}},
        RangeCase{"ZnrEqualBoundsKeepThatNumber", "ZNR", "4", "4", {"4"}},
        RangeCase{"ZnrOutsideEveryClosing", "ZNR", "7", "9", {}},
        RangeCase{"DatesBothEndsIncluded", "Date", "01/03/2000", "31/03/2000", {"4", "5"}},
        RangeCase{"DatesInEitherOrder", "Date", "31/03/2000", "01/03/2000", {"4", "5"}},
        RangeCase{"OneDay", "Date", "29/02/2000", "29/02/2000", {"3"}},
        RangeCase{"BusinessDaysNotStatedAreTheCreationDates", "BusinessDate", "01/03/2000", "31/03/2000", {"4", "5"}},
        RangeCase{"AnyOtherModeKeepsEverything", "All", "", "", {"3", "4", "5", "6"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows must be copied as bytes, not parsed and quoted anew. The bare cell that begins with a quote
// would come out differently if a writer quoted it again, and the carriage return inside a quoted
// cell must not end the row.
TEST(Subsetting, CopiesEveryKeptRowAsItStandsAndReadsItsOwnOutputBack) {
  TempDir tmp;
  write_source(tmp / "out");
  ASSERT_TRUE(subset({tmp / "sub", "ZNR", "4", "4", tmp / "out"}).result.ok);
  const std::string expected = std::string(test::header_of("lines.csv")) + "\r\n" +
                               record("lines.csv", "KASSE-01", "2000-03-01T00:00:00+01:00", "4",
                                      {{"ARTIKELTEXT", "\"Brot;hell\""},
                                       {"GTIN", "0042"},
                                       {"WARENGR", "\"Bio\" Brot"},
                                       {"EINHEIT", "\"x\"\"y;z\""},
                                       {"GV_NAME", "\"Zeile\rzwei\""}}) +
                               "\r\n";
  EXPECT_EQ(read_file(tmp / "sub/lines.csv"), expected);

  // The first subset becomes the source of the second with the same bounds, so any change the
  // program makes to its own quoting or line ends shows up as a difference.
  ASSERT_TRUE(subset({tmp / "sub2", "ZNR", "4", "4", tmp / "sub"}).result.ok);
  for (auto name : files_to_subset())
    EXPECT_EQ(read_file(tmp / ("sub2/" + std::string(name))), read_file(tmp / ("sub/" + std::string(name)))) << name;
}

// Files edited by hand before the subset: each kept row reaches the subset
// byte for byte, whatever quoting it has.
struct HandEditedCase {
  const char* name;
  std::string before_header;  // put in front of the header line
  std::string row;            // the record of Z number 4 in lines.csv, as the hand left it
  std::string after;          // put after the last record
};

std::ostream& operator<<(std::ostream& os, const HandEditedCase& c) { return os << c.name; }

class HandEdited : public ::testing::TestWithParam<HandEditedCase> {};

// Only lines.csv is replaced by hand; the remaining files stay as write_source left them, so that
// the run can complete.
TEST_P(HandEdited, KeepsEveryKeptRowByteForByte) {
  const auto& c = GetParam();
  TempDir tmp;
  write_source(tmp / "out");
  // A row outside the range stands before the edited one, so the test also proves that the edited
  // row is found at its right start after a skipped row.
  const std::string row3 = record("lines.csv", "KASSE-01", kClosings[0].second, "3");
  write_file(tmp / "out/lines.csv",
             c.before_header + std::string(test::header_of("lines.csv")) + "\r\n" + row3 + "\r\n" + c.row + c.after);

  const auto s = subset({tmp / "sub", "ZNR", "4", "4", tmp / "out"});
  ASSERT_TRUE(s.result.ok) << s.result.message << s.console;
  // A row without a line end gets CR and LF. One that ends in a line feed alone is left so,
  // because its last character is already a newline.
  std::string row = c.row;
  if (row.back() != '\n') row += "\r\n";
  // Neither the byte order mark before the header nor the blank lines after the last record may
  // reach the subset, so before_header and after are missing from the expected text.
  EXPECT_EQ(read_file(tmp / "sub/lines.csv"), std::string(test::header_of("lines.csv")) + "\r\n" + row);
}

// Holds the first three cells. Eighteen more semicolons make 20 separators, hence the 21 cells of
// a lines.csv row. The quoted case splits them into 4 and 14, which puts its text in the seventh
// cell.
const std::string kRow4 = "KASSE-01;2000-03-01T00:00:00+01:00;4";

INSTANTIATE_TEST_SUITE_P(
    Cases, HandEdited,
    ::testing::Values(
        HandEditedCase{"QuotedCellKeepsItsQuotes", "",
                       kRow4 + ";;;;\"\"\"Weizenbrötchen\"\"\"" + std::string(14, ';') + "\r\n", ""},
        HandEditedCase{"ByteOrderMarkBeforeTheHeader", "\xEF\xBB\xBF", kRow4 + std::string(18, ';') + "\r\n", ""},
        HandEditedCase{"BlankLinesAtTheEnd", "", kRow4 + std::string(18, ';') + "\r\n", "   \r\n\t\r\n\r\n"},
        HandEditedCase{"LastRowWithoutLineEnd", "", kRow4 + std::string(18, ';'), ""},
        HandEditedCase{"LineFeedsAlone", "", kRow4 + std::string(18, ';') + "\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Subsetting, NamesAHeaderItCannotRead) {
  TempDir tmp;
  write_source(tmp / "out");
  // An empty file differs from one with a header and no records: the latter is subset normally,
  // the former stops the run.
  write_file(tmp / "out/transactions.csv", "");
  const auto s = subset({tmp / "sub", "ZNR", "4", "4", tmp / "out"});
  EXPECT_FALSE(s.result.ok);
  EXPECT_NE(s.console.find("transactions.csv: the header line cannot be read: no header line"), std::string::npos)
      << s.console;
}

TEST(Subsetting, CleansTheColumnNames) {
  TempDir tmp;
  write_source(tmp / "out");
  // Quotes and blanks around the names must not hide Z_NR and Z_ERSTELLUNG from the column search,
  // and the subset gets the cleaned names. With the range 3 to 5, the row of Z number 4 stays and
  // that of 6 goes.
  write_table(tmp / "out/vat.csv", " 'Z_KASSE_ID';Z_ERSTELLUNG ;'Z_NR';UST_SCHLUESSEL",
              {"K;2000-03-01;4;1", "K;2000-04-01;6;2"});
  auto s = subset({tmp / "sub", "ZNR", "3", "5", tmp / "out"});
  ASSERT_TRUE(s.result.ok) << s.console;
  EXPECT_EQ(read_file(tmp / "sub/vat.csv"), "Z_KASSE_ID;Z_ERSTELLUNG;Z_NR;UST_SCHLUESSEL\r\nK;2000-03-01;4;1\r\n");
  EXPECT_NE(s.console.find("vat.csv\nvor dem einlesen von datei: " + (tmp / "out/vat.csv") +
                           "\nnach dem einlesen\nin der Column 0\nin der Column 1\nin der Column 2\nin der Column 3\n"),
            std::string::npos)
      << s.console;
}

TEST(Subsetting, ReplacesTheSourceFilesWhenTheSubFolderIsEmpty) {
  TempDir tmp;
  write_source(tmp / "out");
  // An empty first field makes the source folder the target as well, so the rows outside the range
  // are gone from the source afterwards.
  auto s = subset({"", "Date", "01/03/2000", "31/03/2000", tmp / "out"});
  ASSERT_TRUE(s.result.ok) << s.console;
  EXPECT_EQ(s.result.message, "\nSubsetting in " + (tmp / "out") + "/");
  EXPECT_EQ(s.result.directory, tmp / "out");
  // rfind with position 0 tests for a beginning: the console must open with the first bound split
  // at its slashes, followed at once by references.csv, the first file handled.
  EXPECT_EQ(s.console.rfind("['01', '03', '2000']\nreferences.csv\n", 0), 0u) << s.console;
  EXPECT_EQ(z_numbers_in(tmp / "out/payment.csv"), (std::vector<std::string>{"4", "5"}));
  EXPECT_TRUE(temporary_files(tmp / "out").empty());
  EXPECT_EQ(incompleteness(tmp / "out/", true), std::nullopt);
}

// A failure stops the subsetting at that file: the files before it are
// written, the failing file and those after it stay as they were, and no
// file is ever left half-written.
struct FailureCase {
  const char* name;
  bool in_place;  // the subset replaces the source files
  const char* first_bound;
  void (*spoil)(const std::string& source);  // what goes wrong in transactions.csv
  const char* description;  // the DEBUG: EXCEPTION: line's description; {f} stands for the failing file
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class Failure : public ::testing::TestWithParam<FailureCase> {};

// The snapshot is taken after spoil, so it holds the spoiled state. A file that spoil removed has
// no entry in it, which is why the in-place check asks for the entry first.
TEST_P(Failure, KeepsTheFilesBeforeAndTouchesNothingAfter) {
  TempDir tmp;
  const std::string source = tmp / "out";
  write_source(source);
  GetParam().spoil(source);
  std::map<std::string, std::string> before;
  for (auto name : files_to_subset()) {
    std::error_code ec;
    if (fs::exists(source + "/" + std::string(name), ec))
      before[std::string(name)] = read_file(source + "/" + std::string(name));
  }
  const std::string target = GetParam().in_place ? source : tmp / "sub";

  auto s = subset({GetParam().in_place ? "" : target, "ZNR", GetParam().first_bound, "4", source});
  EXPECT_FALSE(s.result.ok);
  EXPECT_EQ(s.result.message, "Could not subset the following file: " + source + "/transactions.csv");
  std::string description = GetParam().description;
  test::replace_all(description, "{f}", source + "/transactions.csv");
  EXPECT_NE(s.console.find("\nDEBUG: EXCEPTION:  " + description + "\n"), std::string::npos) << s.console;
  EXPECT_NE(s.console.find("\nCould not subset the following file: transactions.csv\n"), std::string::npos);

  std::vector<std::string> kept;
  // The second bound is 4 in all cases, so of Z numbers 3 to 6 in references.csv only 3 and 4
  // remain. Where spoil emptied that file, the expected list is empty too.
  for (const auto& z : z_numbers_of(before["references.csv"]))
    if (z == "3" || z == "4") kept.push_back(z);
  EXPECT_EQ(z_numbers_in(target + "/references.csv"), kept) << "references.csv, before the failing file, is subset";
  for (auto name : files_to_subset()) {
    if (name == "references.csv") continue;
    const std::string path = target + "/" + std::string(name);
    if (GetParam().in_place) {
      if (before.count(std::string(name))) {
        EXPECT_EQ(read_file(path), before[std::string(name)]) << name;
      }
    } else {
      EXPECT_FALSE(fs::exists(path)) << name;
    }
  }
  EXPECT_TRUE(temporary_files(target).empty());
  EXPECT_FALSE(fs::exists(target + "/.export-complete")) << "a failed subset leaves its folder unmarked";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    ::testing::Values(
        FailureCase{"MissingFile", false, "3", [](const std::string& src) { fs::remove(src + "/transactions.csv"); },
                    "Cannot read {f}: No such file or directory"},
        FailureCase{"DateThatIsNoDateInPlace", true, "3",
                    [](const std::string& src) {
                      write_table(src + "/transactions.csv", test::header_of("transactions.csv"),
                                  {record("transactions.csv", "K", "2000-03-01", "4"),
                                   record("transactions.csv", "K", "2000-02-30", "4")});
                    },
                    "line 3 of {f}: Z_ERSTELLUNG \"2000-02-30\" holds no valid date"},
        FailureCase{
            "ZnrBoundThatIsNoWholeNumber", false, "3.5",
            [](const std::string& src) { write_table(src + "/references.csv", test::header_of("references.csv"), {}); },
            "the Z number range \"3.5\" to \"4\" does not consist of whole numbers"},
        FailureCase{"NoDateColumnInPlace", true, "3",
                    [](const std::string& src) { write_table(src + "/transactions.csv", "Z_KASSE_ID;Z_NR", {"K;4"}); },
                    "{f} has no column Z_ERSTELLUNG"},
        FailureCase{"RowOfAnotherLengthInPlace", true, "3",
                    [](const std::string& src) {
                      // The message counts cells: the second record has 3 where the header has 23.
                      // The row is refused, not padded with empty cells.
                      write_table(src + "/transactions.csv", test::header_of("transactions.csv"),
                                  {record("transactions.csv", "K", "2000-03-01", "4"), "K;2000-03-01;4"});
                    },
                    "{f}: line 3 has 3 cells, the header has 23"},
        FailureCase{"NotUtf8", false, "3",
                    [](const std::string& src) {
                      // The byte E4 announces a longer UTF-8 sequence, but the letter c cannot
                      // continue it. The literal is split because a hex escape takes in all hex
                      // digits that follow, and c is one.
                      write_table(src + "/transactions.csv", test::header_of("transactions.csv"),
                                  {record("transactions.csv", "K", "2000-03-01", "4",
                                          {{"BON_NAME",
                                            "B\xE4"
                                            "cker"}})});
                    },
                    "{f} is not UTF-8 text"}),
    [](const auto& info) { return std::string(info.param.name); });

// Date bounds are read before any file is opened for subsetting, unlike the Z number bounds. The
// target folder already exists by then, but it stays empty.
TEST(Subsetting, ADateBoundThatIsNoDateTouchesNoFile) {
  TempDir tmp;
  write_source(tmp / "out");
  auto s = subset({tmp / "sub", "Date", "01/03/2000", "31/02/2000", tmp / "out"});
  EXPECT_FALSE(s.result.ok);
  EXPECT_EQ(s.result.message, "Could not subset: the date \"31/02/2000\" is not a date in the form DD/MM/YYYY");
  EXPECT_TRUE(fs::is_empty(tmp / "sub"));
}

TEST(RangeRules, WholeNumbersAndDates) {
  EXPECT_EQ(read_whole_number(" -12 "), -12);
  EXPECT_EQ(read_whole_number("+7"), 7);
  // The last value has 20 digits and exceeds the 64-bit range; it must be refused, not wrapped
  // round or cut to the largest number.
  for (const char* not_whole : {"", " ", "5.5", "1e3", "12a", "-", "99999999999999999999"})
    EXPECT_FALSE(read_whole_number(not_whole).has_value()) << not_whole;

  using namespace std::chrono;
  // The year 2000 is a leap year, as it is divisible by 400, so 29 February is valid here, while
  // the same day in 2001 is refused below.
  EXPECT_EQ(read_day_month_year("29/02/2000"), year_month_day(year(2000), month(2), day(29)));
  // Only the leading date counts; the time and the offset after it do not move the day.
  EXPECT_EQ(read_year_month_day("2000-03-31T23:59:59+02:00"), year_month_day(year(2000), month(3), day(31)));
  for (const char* not_a_date :
       {"29/02/2001", "01/13/2000", "00/01/2000", "01/01/0", "01/2000", "", "01/01/99999999999999999999"})
    EXPECT_FALSE(read_day_month_year(not_a_date).has_value()) << not_a_date;
}

}  // namespace
}  // namespace pc
