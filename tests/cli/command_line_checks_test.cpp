// The checks and the subsetting as parser_console offers them, run as the
// built program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "cli_support.h"
#include "fileset/output_files.h"
#include "test_support.h"

namespace pc {
namespace {

using test::Outcome;
using test::run_cli;

using test::csv_lines;
using test::minimal_closing;
using test::read_file;
using test::replace_all;
using test::TempDir;
using test::write_file;

// The size test keeps the unsigned subtraction from wrapping when the text is shorter than the
// expected end.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How many of the twenty files in `dir` hold their header line alone; which
// ones depends on the record groups the conversion has.
int header_only_files(const std::string& dir) {
  // At most one line counts, so a file without even a header is included too.
  int n = 0;
  for (const auto& spec : output_file_specs())
    if (csv_lines(dir + "/" + std::string(spec.name)).size() <= 1) ++n;
  return n;
}

// Builds the closing line that the tests expect for n empty files. The leading line break makes
// sure the number is read whole: without it, "3 empty files" would also match the end of "13 empty
// files". The folder kind matters only when n is above 0, and the wording, punctuation included,
// has to match the program's letter for letter.
std::string english_verdict(int n, bool sub) {
  if (n == 0) return "\n0 empty files created. Looks good!\n";
  return "\n" + std::to_string(n) + " empty files (only header) created. " +
         (sub ? "If number differs files before subset, check subsetting range!.\n"
              : "Does not necessarily imply that something went wrong.\n");
}

TEST(CommandLineChecks, ASuccessfulConversionEndsWithTheOutputCheck) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  auto o = run_cli(tmp, "c.json -o out");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Differenz von -100.00€ in den Bar Beträgen\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\ncashpointclosing.csv: 2\n"), std::string::npos) << o.out;
  // The expected number is counted from the files on disk, so the console's verdict is held
  // against what the run really wrote, not against a fixed figure.
  EXPECT_TRUE(ends_with(o.out, english_verdict(header_only_files(tmp / "out"), false))) << o.out;
  EXPECT_TRUE(std::filesystem::exists(tmp / "out/sum_check.log"));
}

// status comes last and has a default, so that cases which succeed can leave it out of their
// braces.
struct SubsetCase {
  const char* name;
  const char* range;
  std::vector<std::string> kept;  // Z numbers in the subset's cashpointclosing.csv
  int status = 0;                 // a subset without a closing is no export of the range
};

// Lets GoogleTest print a case by its name in failure messages instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const SubsetCase& c) { return os << c.name; }

class CommandLineSubset : public ::testing::TestWithParam<SubsetCase> {};

// Three closings with the Z numbers 3, 4 and 5 are converted in one run, then the range of the
// case picks from them. The Z numbers are read back from the subset and compared in file order.
TEST_P(CommandLineSubset, WritesTheSubsetAfterTheConversion) {
  TempDir tmp;
  for (int z : {3, 4, 5}) write_file(tmp / ("c" + std::to_string(z) + ".json"), minimal_closing(z));
  auto o = run_cli(tmp, std::string("c3.json c4.json c5.json -o out --subset-dir sub ") + GetParam().range);
  EXPECT_EQ(o.status, GetParam().status) << o.out << o.err;
  auto rows = csv_lines(tmp / "sub/cashpointclosing.csv");
  std::vector<std::string> kept;
  // Starts at 1 to skip the header. The Z number is cut out from offset 35 up to the next
  // semicolon, so the columns before it must keep their total width: a fixture with a longer id or
  // timestamp would shift it.
  for (std::size_t i = 1; i < rows.size(); ++i) kept.push_back(rows[i].substr(35, rows[i].find(';', 35) - 35));
  EXPECT_EQ(kept, GetParam().kept);
  // An empty subset still writes all twenty files, each with its header alone, and says so on the
  // console.
  if (kept.empty()) {
    EXPECT_EQ(header_only_files(tmp / "sub"), 20);
    EXPECT_NE(o.out.find("\nNo closing lies in the range: the subset is empty\n"), std::string::npos) << o.out;
  }
  // Three closings and the header make four lines, whatever the subset keeps.
  EXPECT_EQ(csv_lines(tmp / "out/cashpointclosing.csv").size(), 4u) << "the conversion's files stay whole";
  EXPECT_NE(o.out.find("\n\nSubsetting in sub/\n"), std::string::npos) << o.out;
  EXPECT_TRUE(ends_with(o.out, english_verdict(header_only_files(tmp / "sub"), true))) << o.out;
}

// The bounds 5 4 show that a range may be given backwards, and the rows still come out as 4, 5.
// The same day as both bounds keeps its closings, so both ends are inclusive. The range -2 2 is
// valid although it starts below zero; it merely ends before the first closing, 3, and so gives
// status 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSubset,
    ::testing::Values(SubsetCase{"ZNumbers", "--subset-znr 5 4", {"4", "5"}},
                      SubsetCase{"Dates", "--subset-dates 14/12/2026 14/12/2026", {"3", "4", "5"}},
                      SubsetCase{"BusinessDays", "--subset-business-dates 14/12/2026 14/12/2026", {"3", "4", "5"}},
                      SubsetCase{"NothingInRange", "--subset-znr -2 2", {}, 1},
                      SubsetCase{"NoBusinessDayInRange", "--subset-business-dates 15/12/2026 31/12/2026", {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
  const char* args;
  const char* error;
};

// Prints the arguments of a failing case; since the suite below has no name generator, its cases
// are otherwise only numbered.
std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.args; }

class SubsetUsage : public ::testing::TestWithParam<UsageCase> {};

// Wrong options end with 2, set apart from the 1 of a run that started and failed. The input is a
// valid closing, so the options alone can be the reason.
TEST_P(SubsetUsage, IsAUsageErrorAndConvertsNothing) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  auto o = run_cli(tmp, std::string("c.json -o out ") + GetParam().args);
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.err.find(GetParam().error), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--subset-dir DIR"), std::string::npos) << "the usage comes with the error";
  // Even the output folder is missing, which shows that the options are judged before anything is
  // written.
  EXPECT_FALSE(std::filesystem::exists(tmp / "out"));
}

// The cases cover an option without its partner, two kinds of range at once, and values that
// cannot be read. 31/02/2000 has the right form but names no day of the calendar, so the form
// alone does not pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubsetUsage,
    ::testing::Values(UsageCase{"--subset-znr 1 2", "--subset-znr requires --subset-dir"},
                      UsageCase{"--subset-dir sub",
                                "--subset-dir requires --subset-znr, --subset-dates or --subset-business-dates"},
                      UsageCase{"--subset-dir sub --subset-dates 01/01/2000 02/01/2000 --subset-business-dates "
                                "01/01/2000 02/01/2000",
                                "--subset-dates excludes --subset-business-dates"},
                      UsageCase{"--profile strong", "\"strong\" is neither classic nor strict"},
                      UsageCase{"--subset-dir sub --subset-znr 1 2 --subset-dates 01/01/2000 02/01/2000",
                                "--subset-znr excludes --subset-dates"},
                      UsageCase{"--subset-dir sub --subset-znr 1 x", "\"x\" is not a whole number"},
                      UsageCase{"--subset-dir sub --subset-znr 1", "--subset-znr"},
                      UsageCase{"--subset-dir sub --subset-dates 01/03/2000 31/02/2000",
                                "\"31/02/2000\" is not a date in the form DD/MM/YYYY"}));

TEST(CommandLineChecks, ASubFolderThatCannotBeCreatedEndsTheProcessWithTwo) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  // A regular file at the subset folder's name keeps that folder from being created.
  write_file(tmp / "taken", "a file, not a folder");
  auto o = run_cli(tmp, "c.json -o out --subset-dir taken --subset-znr 1 9");
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  // The text stops after the colon because the reason that follows is left open here.
  EXPECT_NE(o.out.find("Cannot create the sub-folder taken: "), std::string::npos) << o.out;
  // The conversion comes first and is not undone: the header and the one closing are there.
  EXPECT_EQ(csv_lines(tmp / "out/cashpointclosing.csv").size(), 2u) << "the converted files stay";
  EXPECT_EQ(read_file(tmp / "taken"), "a file, not a folder");
}

TEST(CommandLineChecks, AFailedSubsettingEndsWithOne) {
  TempDir tmp;
  std::string doc = minimal_closing();
  // The converter passes this timestamp on, but it cannot be read as a date, so the run fails only
  // at the subsetting.
  replace_all(doc, "2026-12-14T20:00:00+01:00", "unbekannt");
  write_file(tmp / "c.json", doc);
  auto o = run_cli(tmp, "c.json -o out --subset-dir sub --subset-znr 1 9");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_TRUE(ends_with(o.out,
                        "\nCould not subset the following file: cashpointclosing.csv\n"
                        "Could not subset the following file: out/cashpointclosing.csv\n"))
      << o.out;
  EXPECT_TRUE(std::filesystem::exists(tmp / "sub/references.csv")) << "files before the failing one are written";
  // The file that fails leaves nothing under its name, so it cannot be taken for a finished one.
  EXPECT_FALSE(std::filesystem::exists(tmp / "sub/cashpointclosing.csv"));
}

// Help that was asked for goes to standard output with status 0, while the usage shown with an
// error goes to standard error with status 2.
TEST(CommandLineChecks, HelpShowsTheSubsetOptions) {
  TempDir tmp;
  auto o = run_cli(tmp, "--help");
  EXPECT_EQ(o.status, 0);
  for (const char* text : {"--subset-dir DIR", "--subset-znr FROM TO", "--subset-dates DD/MM/YYYY DD/MM/YYYY",
                           "--subset-business-dates DD/MM/YYYY DD/MM/YYYY", "--profile classic|strict"})
    EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
}

}  // namespace
}  // namespace pc
