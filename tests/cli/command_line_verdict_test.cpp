// The medium carries the conversion's verdict, run as the built program:
// what a run left out and its serious problems go into .export-complete,
// the marker travels in SHA256SUMS and the archive, and --validate-only of
// the folder and of the archive fails on them. A run that lost a document
// ends with status 1, and no run that lost something ends its output check
// with the all-clear.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive_support.h"
#include "cli_support.h"
#include "test_support.h"
#include "transaction_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using namespace test;

const std::string kDay1 = PC_EXAMPLES_DIR "/closing_example.json";
const std::string kDay2 = PC_EXAMPLES_DIR "/closing_example_day2.json";
const std::string kEveryPosition = PC_EXAMPLES_DIR "/closing_every_position.json";

struct Document {
  std::string source;  // a file of the examples, or empty for `text` alone
  Replacements changes;
  std::string text;  // the whole document when `source` is empty
};

struct VerdictCase {
  const char* name;
  std::vector<Document> documents;  // written as d1.json, d2.json, ... and converted in that order
  const char* options;
  int status;                         // of the conversion
  std::vector<std::string> marker;    // parts of .export-complete
  bool lost;                          // the medium check fails, naming conversion-left-out
  std::vector<std::string> findings;  // parts of --validate-only's output, folder and archive alike
};

std::ostream& operator<<(std::ostream& os, const VerdictCase& c) { return os << c.name; }

std::string arguments(const TempDir& tmp, const std::vector<Document>& documents) {
  std::string args;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& d = documents[i];
    const std::string name = "d" + std::to_string(i + 1) + ".json";
    write_file(tmp / name, d.source.empty() ? d.text : varied(read_file(d.source), d.changes));
    args += name + " ";
  }
  return args;
}

class ConversionVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ConversionVerdict, TravelsWithTheMediumAndFailsItsCheck) {
  const auto& c = GetParam();
  TempDir tmp;
  const auto o = run_cli(tmp, arguments(tmp, c.documents) + "-o out --archive medium.zip " + c.options);
  EXPECT_EQ(o.status, c.status) << o.out << o.err;

  const std::string marker = read_file(tmp / "out/.export-complete");
  EXPECT_NE(marker.find("\nexit_status " + std::to_string(c.status) + "\n"), std::string::npos) << marker;
  for (const auto& part : c.marker) EXPECT_NE(marker.find(part), std::string::npos) << part << "\n" << marker;
  EXPECT_NE(read_file(tmp / "out/SHA256SUMS").find("  .export-complete\n"), std::string::npos);

  // One verdict: a run that lost something never ends looking clean.
  if (c.lost) {
    EXPECT_EQ(o.out.find("Looks good!"), std::string::npos) << o.out;
  }
  EXPECT_EQ(o.out.find("but the export is incomplete: see above.") != std::string::npos, c.lost) << o.out;

  for (const char* medium : {"out", "medium.zip"}) {
    const auto checked = run_cli(tmp, std::string("--validate-only ") + medium + " " + c.options);
    EXPECT_EQ(checked.status, c.lost ? 1 : 0) << medium << "\n" << checked.out << checked.err;
    EXPECT_EQ(checked.out.find("conversion-left-out") != std::string::npos, c.lost) << medium << "\n" << checked.out;
    for (const auto& part : c.findings)
      EXPECT_NE(checked.out.find(part), std::string::npos) << medium << ": " << part << "\n" << checked.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionVerdict,
    ::testing::Values(
        VerdictCase{"TwoCleanDays",
                    {{kDay1, {}, ""}, {kDay2, {}, ""}},
                    "",
                    0,
                    {"left_out_count document 0\n", "left_out_count order 1\n"},
                    false,
                    {"Medium check: no errors or warnings"}},
        // The second day lacks only its taxonomy version: dropped whole.
        VerdictCase{"DayTwoWithoutTaxonomyVersion",
                    {{kDay1, {}, ""}, {kDay2, {{R"("taxonomy_version": "2.3",)", ""}}, ""}},
                    "",
                    1,
                    {"left_out_count document 1\n",
                     "left_out document\t\t\td2.json\t\t\tcash_point_closing lacks required values\n"},
                    true,
                    {"d2.json; -; -; \"\"; left out by the conversion (d2.json): cash_point_closing lacks required "
                     "values"}},
        VerdictCase{"FileWithoutAClosing",
                    {{"", {}, R"({"note": "no closing here"})"}},
                    "",
                    1,
                    {"left_out_count document 1\n", "left_out document\t\t\td1.json\t"},
                    true,
                    {"conversion-left-out 1"}},
        VerdictCase{
            "SignatureRowLeftOut",
            {{kDay1, {{R"("transaction_number": 10437,)", ""}}, ""}},
            "",
            0,
            {"left_out_count entry 1\n", "left_out entry\tHB-KN-KASSE-01\t412\td1.json\ttransactions_tse.csv\t"},
            true,
            {"transactions_tse.csv; -; -; \"58301\"; left out by the conversion (closing 412 of register "
             "HB-KN-KASSE-01): missing key 'transaction_number'"}},
        VerdictCase{"SubItemLeftOut",
                    {{kDay1, {{R"("number": "2101",)", ""}}, ""}},
                    "",
                    0,
                    {"left_out_count entry 1\n", "\tsubitems.csv\t"},
                    true,
                    {"subitems.csv; -; -;", "sub-item lacks number, quantity or amounts_per_vat_id"}},
        // Classic has no lines.csv row for a tip, a voucher, a cash
        // movement...: each such line is left out, and counted.
        VerdictCase{"ClassicLinesOfOtherBusinessCases",
                    {{kEveryPosition, {}, ""}},
                    "",
                    0,
                    {"\tlines.csv\t", "\tposition of a business case the default output does not write\n"},
                    true,
                    {"position of a business case the default output does not write"}},
        VerdictCase{"StrictWritesEveryLine",
                    {{kEveryPosition, {}, ""}},
                    "--profile strict",
                    0,
                    {"left_out_count line 0\n"},
                    false,
                    {"Medium check: no findings"}}),
    [](const auto& info) { return std::string(info.param.name); });

std::size_t lost_in_marker(const std::string& marker) {
  std::size_t n = 0;
  for (std::size_t at = marker.find("\nleft_out "); at != std::string::npos; at = marker.find("\nleft_out ", at + 1))
    if (marker.compare(at + 10, 6, "order\t") != 0) ++n;
  return n;
}

// --validate after the run counts what the marker records, record for
// record.
TEST(ConversionVerdict, ValidateAfterTheRunCountsWhatTheMarkerRecords) {
  TempDir tmp;
  write_file(tmp / "d1.json", varied(read_file(kDay1), {{R"("transaction_number": 10437,)", ""}}));
  write_file(tmp / "d2.json", varied(read_file(kDay2), {{R"("taxonomy_version": "2.3",)", ""}}));
  const auto o = run_cli(tmp, "d1.json d2.json -o out --validate");
  EXPECT_EQ(o.status, 1) << o.out;
  const std::size_t lost = lost_in_marker(read_file(tmp / "out/.export-complete"));
  EXPECT_EQ(lost, 2u);
  EXPECT_NE(o.out.find("left-out " + std::to_string(lost)), std::string::npos) << o.out;
  const auto checked = run_cli(tmp, "--validate-only out");
  EXPECT_NE(checked.out.find("conversion-left-out " + std::to_string(lost)), std::string::npos) << checked.out;
}

// A subset carries the conversion's losses on, but those of closings it did
// not keep; a document whose closing is unknown may lie in any range.
TEST(ConversionVerdict, ASubsetCarriesTheLossesOfItsRange) {
  struct Case {
    const char* range;
    std::size_t lost;
  };
  for (const Case& c : {Case{"412 412", 2}, Case{"413 413", 1}}) {
    TempDir tmp;
    write_file(tmp / "d1.json", varied(read_file(kDay1), {{R"("transaction_number": 10437,)", ""}}));
    write_file(tmp / "d2.json", read_file(kDay2));
    write_file(tmp / "d3.json", R"({"note": "no closing here"})");
    const auto o = run_cli(tmp, std::string("d1.json d2.json d3.json -o out --subset-dir sub --subset-znr ") + c.range);
    EXPECT_EQ(o.status, 1) << o.out;
    const std::string marker = read_file(tmp / "sub/.export-complete");
    EXPECT_EQ(lost_in_marker(marker), c.lost) << c.range << "\n" << marker;
    EXPECT_NE(marker.find("\nexit_status 1\n"), std::string::npos) << marker;
    const auto checked = run_cli(tmp, "--validate-only sub");
    EXPECT_EQ(checked.status, 1) << checked.out;
    EXPECT_NE(checked.out.find("conversion-left-out " + std::to_string(c.lost)), std::string::npos) << checked.out;
  }
}

// A medium without the marker does not carry the verdict: neither the
// folder nor the archive passes.
TEST(ConversionVerdict, AMediumWithoutTheMarkerFails) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, "'" + kDay1 + "' -o out --archive medium.zip").status, 0);
  std::vector<RawEntry> entries;
  for (auto& [name, bytes] : archive_entries(tmp / "medium.zip"))
    if (name != ".export-complete") entries.push_back({RawEntry::file, name, bytes, ""});
  write_raw_archive(tmp / "stripped.zip", entries);
  fs::remove(tmp / "out/.export-complete");

  for (const char* medium : {"out", "stripped.zip"}) {
    const auto checked = run_cli(tmp, std::string("--validate-only ") + medium);
    EXPECT_EQ(checked.status, 1) << medium << "\n" << checked.out;
    EXPECT_NE(checked.out.find("export-incomplete 1"), std::string::npos) << medium << "\n" << checked.out;
    EXPECT_NE(checked.out.find("no .export-complete"), std::string::npos) << medium << "\n" << checked.out;
  }
}

// The marker of another run does not vouch for these files.
TEST(ConversionVerdict, AMarkerOfOtherFilesFails) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, "'" + kDay1 + "' -o one --archive one.zip").status, 0);
  ASSERT_EQ(run_cli(tmp, "'" + kDay2 + "' -o two").status, 0);
  std::vector<RawEntry> entries;
  for (auto& [name, bytes] : archive_entries(tmp / "one.zip"))
    entries.push_back(
        {RawEntry::file, name, name == ".export-complete" ? read_file(tmp / "two/.export-complete") : bytes, ""});
  write_raw_archive(tmp / "swapped.zip", entries);
  const auto checked = run_cli(tmp, "--validate-only swapped.zip");
  EXPECT_EQ(checked.status, 1) << checked.out;
  EXPECT_NE(checked.out.find("differs from what the run wrote (SHA-256)"), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace pc
