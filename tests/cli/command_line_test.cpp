/*
 * Runs the console program on small inputs in temporary directories and holds its exit status,
 * both output streams and the written files against fixed expectations. Inputs are written first,
 * then named relative to the directory the run works in. The statuses follow one scheme: 0 for a
 * complete run, 1 when a file is unreadable, a record is left out or the run fails, and 2 for
 * wrong usage. Much of the message text is compared literally, so rewording a message means
 * changing it here too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "cli_support.h"
#include "test_support.h"

namespace pc {
namespace {

using test::Outcome;
using test::run_cli;

using test::count_of;
using test::csv_lines;
using test::minimal_closing;
using test::read_file;
using test::replace_all;
using test::TempDir;
using test::write_file;

TEST(CommandLine, ConvertsIntoTheCurrentDirectoryByDefault) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  auto o = run_cli(tmp, "c.json");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // rfind with position 0 looks at the start only, so this is a prefix test; more output may
  // follow. The two lines expected in the table below are the header and the one closing.
  EXPECT_EQ(o.out.rfind("Check to open JSON file: c.json\nAll JSON files seems to be readable\n", 0), 0u) << o.out;
  EXPECT_EQ(csv_lines(tmp / "cashpointclosing.csv").size(), 2u);
  EXPECT_TRUE(o.err.empty()) << o.err;
}

// One good and one incomplete document: the run goes on, but ends with 1 because something was
// left out. Standard error is compared as a whole, which fixes the order of the warnings (the
// cause, the sum per file, the sum in all) and the singular forms for a count of 1.
TEST(CommandLine, LogsOnlyWarningsToTheFileAndToStandardError) {
  TempDir tmp;
  write_file(tmp / "good.json", minimal_closing());
  write_file(tmp / "incomplete.json", R"({"cash_point_closing": {"number": 1}})");
  auto o = run_cli(tmp, "good.json incomplete.json -o out");
  EXPECT_EQ(o.status, 1) << "a document left out" << o.out << o.err;
  std::string log = read_file(tmp / "out/_Parsing.log");
  EXPECT_EQ(log.find("Started "), std::string::npos) << "info records are dropped in command-line use";
  EXPECT_EQ(count_of(log, " - cash_point_closing missing values: incomplete.json\n"), 1u) << log;
  EXPECT_EQ(o.err,
            "WARNING: cash_point_closing missing values: incomplete.json\n"
            "WARNING: Left out in incomplete.json: 1 document part (cash_point_closing lacks required values)\n"
            "WARNING: Left out in all: 1 record in 1 closing\n");
}

// An output folder is named on purpose: with -c it must not even be created.
TEST(CommandLine, CheckOnlyConvertsNothing) {
  TempDir tmp;
  write_file(tmp / "a.json", minimal_closing(1));
  write_file(tmp / "b.json", minimal_closing(2));
  auto o = run_cli(tmp, "-c a.json b.json -o out");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "Check to open JSON file: a.json\nCheck to open JSON file: b.json\nAll JSON files seems to be readable\n");
  EXPECT_FALSE(std::filesystem::exists(tmp / "out"));
}

// Two kinds of failure beside a good file. The missing file is reported with the system's message,
// the malformed one with the parser's, whose wording is left open by ending the pattern at the
// tab. Only the malformed file gives an "error at file" line, hence the count of 1. The good file
// must not be converted alone.
TEST(CommandLine, ListsEveryUnreadableFileAndConvertsNothing) {
  TempDir tmp;
  write_file(tmp / "bad.json", "{not json");
  write_file(tmp / "good.json", minimal_closing());
  auto o = run_cli(tmp, "missing.json bad.json good.json -o out");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Some JSON files are not readable\n\tmissing.json\n\tNo such file or directory\n\tbad.json\n\t"),
            std::string::npos)
      << o.out;
  EXPECT_EQ(count_of(o.out, "Error: error at file: "), 1u);
  EXPECT_NE(o.out.find("Error: error at file: bad.json\n\t"), std::string::npos);
  EXPECT_EQ(o.err.rfind("WARNING: error at file: bad.json\n\t", 0), 0u) << o.err;
  EXPECT_FALSE(std::filesystem::exists(tmp / "out"));
}

// A second receipt list would hide the first: the check names the key and
// both places, and nothing is converted.
TEST(CommandLine, ADuplicateKeyMakesTheFileUnreadable) {
  TempDir tmp;
  std::string twice = minimal_closing();
  // Both keys end up on one line. The first starts at column 3; its 14 characters, then ": [], "
  // with 6, put the second at column 23.
  replace_all(twice, R"("transactions": [])", R"("transactions": [], "transactions": [])");
  write_file(tmp / "twice.json", twice);
  auto o = run_cli(tmp, "twice.json -o out");
  EXPECT_EQ(o.status, 1);
  const std::string named = "\ttwice.json\n\tduplicate key \"transactions\" at line 19, column 23 (byte offset " +
                            std::to_string(twice.rfind("\"transactions\"")) + "), first given at line 19, column 3";
  EXPECT_NE(o.out.find("Some JSON files are not readable\n" + named), std::string::npos) << o.out;
  EXPECT_FALSE(std::filesystem::exists(tmp / "out"));
}

TEST(CommandLine, FailedRunPrintsItsMessageAndExitsWithOne) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  // A regular file stands where a directory is needed, so "file/below" can't be created.
  write_file(tmp / "file", "x");
  auto o = run_cli(tmp, "c.json -o file/below");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("file/below"), std::string::npos) << o.out;
}

TEST(CommandLine, CreatesAMissingOutputDirectoryWithItsParents) {
  TempDir tmp;
  write_file(tmp / "c.json", minimal_closing());
  // The option comes before the input here, so both orders of arguments are covered by this suite.
  auto o = run_cli(tmp, "-o new/deeper c.json");
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(csv_lines(tmp / "new/deeper/cashpointclosing.csv").size(), 2u);
}

// stdout_start is only a prefix, and an empty one matches any output. The usage errors use that,
// as their text is looked for on standard error.
struct UsageCase {
  const char* args;
  int status;
  const char* stdout_start;
};

inline std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.args; }

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, EndsWithTheRightStatus) {
  TempDir tmp;
  // The input exists and is valid, so "c.json --bogus" and "c.json -o" can fail only because of
  // their options.
  write_file(tmp / "c.json", minimal_closing());
  auto o = run_cli(tmp, GetParam().args);
  EXPECT_EQ(o.status, GetParam().status) << GetParam().args << "\n" << o.out << o.err;
  EXPECT_EQ(o.out.rfind(GetParam().stdout_start, 0), 0u) << o.out;
  if (GetParam().status == 2) {
    EXPECT_NE(o.err.find("parser_console"), std::string::npos) << "usage on standard error";
    EXPECT_NE(o.err.find("error"), std::string::npos);
  }
}

// The version is written out in two cases, and both must change with it. No name generator is
// given, so gtest numbers the cases from 0 in this order.
INSTANTIATE_TEST_SUITE_P(Cases, UsageTest,
                         ::testing::Values(UsageCase{"", 2, ""}, UsageCase{"-V", 0, "parser_console version 1.2.9\n"},
                                           UsageCase{"--version", 0, "parser_console version 1.2.9\n"},
                                           UsageCase{"c.json --bogus", 2, ""}, UsageCase{"c.json -o", 2, ""},
                                           UsageCase{"-h", 0, "convert JSON files to CSV files"}));

TEST(CommandLine, HelpShowsTheOptionTexts) {
  TempDir tmp;
  auto o = run_cli(tmp, "--help");
  EXPECT_EQ(o.status, 0);
  // Each text must appear unbroken, so a help formatter that wraps one of these sentences over two
  // lines fails the test.
  for (const char* text : {"One or more JSON file(s) to convert to CSV",
                           "directory to write output files to, default: ./ (current directory)",
                           "did only check JSON file(s) are readable but did not call parser", "DIRECTORY", "-V"})
    EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
}

}  // namespace
}  // namespace pc
