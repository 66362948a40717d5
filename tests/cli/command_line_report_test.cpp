// --report: what a run did, as JSON a script reads back, for every way a run
// can end; and a report that cannot be written fails the run instead of
// leaving a stale or half-written one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test::read_file;
using test::run_cli;
using test::TempDir;
using test::write_file;

// Each path carries its own single quotes because run_cli takes the arguments as one string, not
// as a list.
const std::string kExamples =
    "'" PC_EXAMPLES_DIR "/closing_example.json' '" PC_EXAMPLES_DIR "/closing_example_day2.json'";

// Keeps the order of the list, so the comparisons below also fix the order of the folders. A null
// or empty list gives an empty vector; an entry whose "directory" is not a string throws and fails
// the test.
std::vector<std::string> directories_of(const Json& list) {
  std::vector<std::string> directories;
  for (const auto& entry : list) directories.push_back(entry["directory"]);
  return directories;
}

// One command line and what its report must hold. The z_numbers are compared only when converted
// is true; checked, audited and subset are compared in each case, so a run that stops early has to
// expect them empty or nullptr.
struct ReportCase {
  const char* name;
  std::string args;  // --report report.json follows
  // Compared twice: with the exit status of the process and with the report's own exit_status.
  int status;
  bool readable;
  bool converted;                      // the report has a conversion
  std::vector<std::string> z_numbers;  // of its closings
  std::vector<std::string> checked;    // folders of the output checks
  std::vector<std::string> audited;    // folders of index.xml and the export check
  const char* subset;                  // the subset's folder; nullptr: none
};

// Lets a failing case print its name where GoogleTest would otherwise dump the bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.name; }

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, NamesEveryStepOfTheRunAndItsExitStatus) {
  const auto& c = GetParam();
  TempDir tmp;
  // JSON that ends after a colon, before the value. It is written for each case, but only
  // UnreadableInput names it as an input.
  write_file(tmp / "broken.json", "{\"cash_point_closing\": ");
  const auto o = run_cli(tmp, c.args + " --report report.json");
  EXPECT_EQ(o.status, c.status) << o.out << o.err;

  const Json report = Json::parse(read_file(tmp / "report.json"));
  EXPECT_EQ(report["report_version"], 1);
  EXPECT_EQ(report["program"], "parser_console");
  EXPECT_FALSE(report["version"].get<std::string>().empty());
  EXPECT_EQ(report["exit_status"], c.status);
  EXPECT_EQ(report["readability"]["ok"], c.readable);
  EXPECT_EQ(report["readability"]["errors"].empty(), c.readable);
  // An ASSERT, since the loop below would make no sense on a null conversion. A wrong null stops
  // the case here and prints the whole report.
  ASSERT_EQ(!report["conversion"].is_null(), c.converted) << report.dump(1);
  if (c.converted) {
    std::vector<std::string> z_numbers;
    for (const auto& closing : report["conversion"]["closings"]) {
      z_numbers.push_back(closing["z_nr"]);
      // The rows are counted per closing: one entry for each of the twenty files, and a single row
      // in cashpointclosing.csv, even when the run converts two closings.
      EXPECT_EQ(closing["rows"].size(), 20u);
      EXPECT_EQ(closing["rows"]["cashpointclosing.csv"], 1);
      EXPECT_EQ(closing["sum_check"]["cash"]["result"], "match");
      EXPECT_EQ(closing["sum_check"]["full"]["result"], "match");
      EXPECT_FALSE(closing["cross_check"].empty());
      EXPECT_FALSE(closing["z_erstellung"].get<std::string>().empty());
    }
    EXPECT_EQ(z_numbers, c.z_numbers);
    EXPECT_EQ(report["conversion"]["cross_check"]["differences"], 0);
  }
  EXPECT_EQ(directories_of(report["output_checks"]), c.checked);
  EXPECT_EQ(directories_of(report["audits"]), c.audited);
  // Holds for each audited folder: "sub" must give "sub/index.xml". The null validation means that
  // a case with --validate would not fit this test.
  for (const auto& audit : report["audits"]) {
    EXPECT_EQ(audit["index_xml"]["path"], audit["directory"].get<std::string>() + "/index.xml");
    EXPECT_TRUE(audit["validation"].is_null()) << "not asked for";
  }
  if (c.subset) {
    EXPECT_EQ(report["subset"]["directory"], c.subset);
    EXPECT_EQ(report["subset"]["ok"], true);
  } else {
    EXPECT_TRUE(report["subset"].is_null());
  }
}

// SubsetAndIndexXml picks only closing 413 for sub, yet expects 412 and 413 under the conversion,
// which covers the whole input. CheckOnly shows that a missing conversion is no failure: status 0,
// readable, nothing converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTest,
    ::testing::Values(
        ReportCase{"Conversion", kExamples + " -o out", 0, true, true, {"412", "413"}, {"out"}, {}, nullptr},
        ReportCase{"SubsetAndIndexXml",
                   kExamples + " -o out --index-xml --subset-dir sub --subset-znr 413 413",
                   0,
                   true,
                   true,
                   {"412", "413"},
                   {"out", "sub"},
                   {"out", "sub"},
                   "sub"},
        ReportCase{"CheckOnly", kExamples + " -c", 0, true, false, {}, {}, {}, nullptr},
        ReportCase{"UnreadableInput", "broken.json -o out", 1, false, false, {}, {}, {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Report, ThatCannotBeWrittenFailsTheRunAndLeavesNothingBehind) {
  TempDir tmp;
  fs::create_directories(tmp / "locked");
  // Without the write bit no file can be created in the folder, while read and exec still let
  // is_empty list it below.
  fs::permissions(tmp / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // Root writes anywhere, and Windows keeps no write bit on a folder: use a
  // missing folder then.
#ifdef _WIN32
  const bool root = true;
#else
  const bool root = ::geteuid() == 0;
#endif
  const std::string target = root ? "missing/report.json" : "locked/report.json";
  const auto o = run_cli(tmp, kExamples + " -o out --report " + target);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("Cannot write the run report " + target + ": "), std::string::npos) << o.out;
  // Catches a temporary file left beside the target as well as a partial report. When the target
  // is under missing, the next check matters instead: the run must not create that folder.
  EXPECT_TRUE(fs::is_empty(tmp / "locked"));
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  fs::permissions(tmp / "locked", fs::perms::owner_all);
}

// The report replaces what stands at its name, and never writes through a
// link to somewhere else.
TEST(Report, ReplacesALinkInsteadOfWritingThroughIt) {
  TempDir tmp;
  write_file(tmp / "elsewhere.txt", "keep me\n");
  if (!test::make_symlink(tmp / "elsewhere.txt", tmp / "report.json")) {
    GTEST_SKIP() << "no symbolic link here";
  }
  const auto o = run_cli(tmp, kExamples + " -o out --report report.json");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(read_file(tmp / "elsewhere.txt"), "keep me\n");
  // is_symlink looks at the name itself and does not follow it, so this proves that the link was
  // replaced by a file.
  EXPECT_FALSE(fs::is_symlink(tmp / "report.json"));
  EXPECT_EQ(Json::parse(read_file(tmp / "report.json"))["exit_status"], 0);
  // The exact listing would reveal a leftover temporary. It is sorted because directory_iterator
  // gives no fixed order; stdout.txt and stderr.txt hold the captured output of the run.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.txt", "out", "report.json", "stderr.txt", "stdout.txt"}));
}

}  // namespace
}  // namespace pc
