// The check of a handed-over medium, over one medium made from the bundled
// example as a folder, a .zip and a .tar: clean as written, and each change
// on the way found and named by its file, and nothing written.
#include "after_run/receiver/medium_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "after_run/audit_export.h"
#include "after_run/medium/checksums.h"
#include "after_run/medium/medium.h"
#include "archive_support.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::RawEntry;
using test::read_file;
using test::replace_all;
using test::TempDir;
using test::write_file;

// The example converted once, with index.xml, validation.log and SHA256SUMS.
class MediumCheckTest : public ::testing::Test {
 protected:
  // Runs once per test suite, so the two closings are not converted anew for each test.
  // MediumCaseTest inherits it and forms a suite of its own, so base_ is filled, emptied and
  // filled again. The tests share this one medium and must copy it before they change anything.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    const std::string out = *base_ / "out";
    const test::Run run =
        test::convert({PC_EXAMPLES_DIR "/closing_example.json", PC_EXAMPLES_DIR "/closing_example_day2.json"}, out);
    ASSERT_TRUE(run.result.ok);
    const AuditOutcome outcome =
        prepare_for_audit(out, data_supplier_of(out), {true, true, &run.result}, Language::English);
    ASSERT_FALSE(outcome.problems) << outcome.message;
  }
  static void TearDownTestSuite() {
    delete base_;
    // Leaves no pointer to a deleted object behind until the set-up of the next suite that uses
    // this fixture.
    base_ = nullptr;
  }
  static std::string base_folder() { return *base_ / "out"; }

  static TempDir* base_;
};

TempDir* MediumCheckTest::base_ = nullptr;

// The files of the medium in `folder` that are there, in the order the
// program archives them, as entries of an archive built without the program.
std::vector<RawEntry> medium_entries(const std::string& folder) {
  // Files that a case has removed are left out, which is how a missing file gets into an archive
  // case. Files with other names are left out too, so a stranger placed in the folder would not
  // reach the archive; such entries have to go through `extra`.
  std::vector<std::string> names = medium_file_names();
  names.insert(names.end(), {"validation.log", std::string(kCompletionMarker), std::string(kChecksumListName)});
  std::vector<RawEntry> entries;
  for (const auto& name : names)
    if (fs::exists(folder + "/" + name)) entries.push_back({RawEntry::file, name, read_file(folder + "/" + name), ""});
  return entries;
}

// Called after a case has altered a file, so that its checksum is right again and a finding can
// only come from the content. SHA256SUMS itself is not among the names, since it cannot hold its
// own checksum.
void rewrite_checksums(const std::string& folder) {
  std::vector<std::string> names = medium_file_names();
  names.push_back("validation.log");
  names.emplace_back(kCompletionMarker);
  write_checksum_list(folder, names);
}

// A regular file's bytes; a FIFO or link is not opened.
std::string contents(const fs::directory_entry& entry) {
  // is_regular_file looks through a link at its target, so the link to /etc/passwd would pass
  // without the second test. Opening the FIFO for reading would block, as nobody writes to it.
  return entry.is_regular_file() && !entry.is_symlink() ? read_file(entry.path()) : "(not a file)";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  replace_all(text, from, to);
  return text;
}

void change(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  // Keeps a case whose text is no longer in the example from running unnoticed with nothing
  // changed. ASSERT leaves only this function, so the test goes on, already marked as failed.
  ASSERT_NE(text.find(from), std::string::npos) << from << " in " << path;
  replace_all(text, from, to);
  write_file(path, text);
}

struct Expected {
  std::string file;
  // Only the start of the problem, so that a case need not spell out what follows, as after "does
  // not follow gdpdu-01-09-2004.dtd: ".
  std::string problem_start;
  Severity severity = Severity::error;
};

struct MediumCase {
  const char* name;
  const char* form;  // "folder", "zip" or "tar"
  // Changes the copied folder before it is checked or archived, and may add
  // entries to the archive.
  std::function<void(const std::string& folder, std::vector<RawEntry>& extra)> change;
  // In the order of the report, repeats included and notes left out. An empty list expects the
  // sentence for a medium in order.
  std::vector<Expected> findings;
};

std::ostream& operator<<(std::ostream& os, const MediumCase& c) { return os << c.name; }

const std::string kChanged = "checksum differs: the file was changed after it was written";

// MediumCheckTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MediumCaseTest : public MediumCheckTest, public ::testing::WithParamInterface<MediumCase> {};

// Each case runs the same path: copy the shared medium, change the copy, pack it if an archive is
// asked for, check it, then compare the findings, the summary line and the files on disk.
TEST_P(MediumCaseTest, FindsWhatChangedAndWritesNothing) {
  const MediumCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir / "medium";
  // The cases write into this copy, so the shared medium stays the same for the next one. Without
  // the recursive option, only files directly in the folder are copied.
  fs::copy(base_folder(), folder);
  std::vector<RawEntry> extra;
  // The cases without a change pass nullptr, and calling an empty std::function would throw.
  if (c.change) c.change(folder, extra);
  std::string medium = folder;
  if (std::string(c.form) != "folder") {
    medium = dir / (std::string("medium.") + c.form);
    std::vector<RawEntry> entries = medium_entries(folder);
    // Added after the medium's own entries, and to the archive alone; in the folder form `extra`
    // has no effect.
    entries.insert(entries.end(), extra.begin(), extra.end());
    test::write_raw_archive(medium, entries);
  }
  std::map<std::string, std::string> before;
  // The scratch folder is compared by names, the medium's folder by bytes as well. Taken after
  // packing, so the archive counts among the names, and a file the check left beside it would
  // show.
  for (const auto& entry : fs::directory_iterator(dir.path())) before[entry.path().string()] = "";
  for (const auto& entry : fs::directory_iterator(folder)) before[entry.path().string()] = contents(entry);

  const MediumCheckReport report = check_medium(medium, Language::English);

  // The default output's notes (four on the example) are not the medium's business here.
  std::vector<std::string> found, expected;
  for (const ExportFinding& f : report.result.findings) {
    if (f.severity() == Severity::note) continue;
    // The index this finding will have in `found`; notes were skipped above, so it lines up with
    // the case's list.
    const std::size_t i = found.size();
    const std::string start = i < c.findings.size() ? c.findings[i].problem_start : "";
    // Cut to the length of the expected start, so the later comparison is one of prefixes. A
    // finding beyond the expected ones has no start to match and is kept whole, so the failure
    // shows its full text.
    found.push_back(std::string(severity_name(f.severity())) + " " + f.file + " | " +
                    f.problem.substr(0, start.empty() ? f.problem.size() : start.size()));
  }
  for (const auto& e : c.findings)
    expected.push_back(std::string(severity_name(e.severity)) + " " + e.file + " | " + e.problem_start);
  // One comparison covers number, order, severity, file and problem, so an additional finding
  // fails the case as much as a missing one.
  EXPECT_EQ(found, expected) << report.text;
  const auto counted = [&c](Severity severity) {
    return std::count_if(c.findings.begin(), c.findings.end(),
                         [&](const Expected& e) { return e.severity == severity; });
  };
  const auto errors = counted(Severity::error), warnings = counted(Severity::warning);
  // Two forms: the sentence for no findings, and the counts, with the singular for exactly one.
  // Two errors and two warnings give "Medium check: 2 errors, 2 warnings, "; the text ends at the
  // comma, so the number of notes is left open there.
  const std::string summary =
      c.findings.empty()
          ? "\nMedium check: no errors or warnings; the checksums, index.xml and the twenty files are in order (4 "
            "notes above)."
          : "\nMedium check: " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ");
  EXPECT_NE(report.text.find(summary), std::string::npos) << report.text;

  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(dir.path())) after[entry.path().string()] = "";
  for (const auto& entry : fs::directory_iterator(folder)) after[entry.path().string()] = contents(entry);
  EXPECT_EQ(after, before) << "the check writes nothing";
}

// One character above the 60 allowed, so the limit is tested at its edge.
const std::string kLongName(61, 'x');

INSTANTIATE_TEST_SUITE_P(Media, MediumCaseTest,
                         ::testing::Values(MediumCase{"CleanFolder", "folder", nullptr, {}},
                                           MediumCase{"CleanZip", "zip", nullptr, {}},
                                           MediumCase{"CleanTar", "tar", nullptr, {}},
                                           MediumCase{"ChangedFileInZip",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        // The new name is as long as the old and no worse as
                                                        // a value, so nothing but the checksum gives the
                                                        // change away.
                                                        change(folder + "/transactions.csv", "Jonas", "Jonaz");
                                                      },
                                                      {{"transactions.csv", kChanged}}},
                                           MediumCase{"ChangedFileInFolder",
                                                      "folder",
                                                      [](const std::string& folder, auto&) {
                                                        change(folder + "/transactions.csv", "Jonas", "Jonaz");
                                                      },
                                                      {{"transactions.csv", kChanged}}},
                                           MediumCase{"ChangedValueTooLongInTar",
                                                      "tar",
                                                      [](const std::string& folder, auto&) {
                                                        // The checksums are not rewritten here, so both the
                                                        // checksum and the length rule find the change. The
                                                        // length finding is listed two times because `found`
                                                        // is compared item by item and repeats count.
                                                        change(folder + "/cashpointclosing.csv",
                                                               "Bäckerei-Konditorei Hollerbach GmbH", kLongName);
                                                      },
                                                      {{"cashpointclosing.csv", kChanged},
                                                       {"cashpointclosing.csv", "61 characters, at most 60 allowed"},
                                                       {"cashpointclosing.csv", "61 characters, at most 60 allowed"}}},
                                           MediumCase{"FileMissingFromZip",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        // Removed before packing, so the zip has no such
                                                        // entry. The checksum list reports it and so does
                                                        // the reading of the files, hence two findings for
                                                        // one file.
                                                        fs::remove(folder + "/transactions.csv");
                                                      },
                                                      {{"transactions.csv", "listed in SHA256SUMS but missing"},
                                                       {"transactions.csv", "file cannot be read: "}}},
                                           MediumCase{"ChecksumListMissing",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        // One finding for the list itself is expected; the
                                                        // files are not each reported as unlisted on top.
                                                        fs::remove(folder + "/SHA256SUMS");
                                                      },
                                                      {{"SHA256SUMS", "missing"}}},
                                           MediumCase{"ChecksumListWithAPathAndABadLine",
                                                      "folder",
                                                      [](const std::string& folder, auto&) {
                                                        // The 64 digits and two spaces give the first added
                                                        // line the right form, so it is turned down for its
                                                        // path; the second fails on its form. The malformed
                                                        // line is reported first although it stands last in
                                                        // the file.
                                                        write_file(folder + "/SHA256SUMS",
                                                                   read_file(folder + "/SHA256SUMS") +
                                                                       std::string(64, '0') +
                                                                       "  ../../etc/passwd\nnot a checksum\n");
                                                      },
                                                      {{"SHA256SUMS", "not a line of the form"},
                                                       {"SHA256SUMS", "not a file name within the medium"}}},
                                           MediumCase{"IndexXmlNotListed",
                                                      "tar",
                                                      [](const std::string& folder, auto&) {
                                                        std::string list = read_file(folder + "/SHA256SUMS");
                                                        const auto at = list.find("  index.xml\n");
                                                        // A line is 64 hex digits, two spaces, the name and
                                                        // a line feed. `at` points to the spaces, so the
                                                        // line starts 64 earlier, and the part from there on
                                                        // has 2 + 9 + 1 = 12 characters. The list must hold
                                                        // index.xml, as `at` is not checked.
                                                        list.erase(at - 64, 64 + 12);
                                                        write_file(folder + "/SHA256SUMS", list);
                                                      },
                                                      {{"index.xml", "not listed in SHA256SUMS"}}},
                                           MediumCase{"DocumentTypeChangedAndListed",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        write_file(folder + "/gdpdu-01-09-2004.dtd",
                                                                   "<!ELEMENT DataSet ANY>\n");
                                                        // With the checksum right again, the finding must
                                                        // come from a comparison with the program's own
                                                        // document type. Checksums alone cannot tell, since
                                                        // whoever changes a file can also recompute the
                                                        // list.
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"gdpdu-01-09-2004.dtd",
                                                        "differs from the document type this program ships"}}},
                                           MediumCase{"IndexXmlInvalidAndListed",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        change(folder + "/index.xml", "<Name>CD Nummer 1</Name>", "");
                                                        // The checksum matches afterwards, so only
                                                        // validation against the document type can notice
                                                        // the missing element.
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"index.xml", "does not follow gdpdu-01-09-2004.dtd: "}}},
                                           MediumCase{
                                               "LinkInTar",
                                               "tar",
                                               [](const std::string&, std::vector<RawEntry>& extra) {
                                                 // The entry is not listed in SHA256SUMS either, yet
                                                 // it is reported once, as a link.
                                                 extra.push_back({RawEntry::symlink, "link.csv", "", "/etc/passwd"});
                                               },
                                               {{"link.csv", "archive entry is a link; not followed"}}},
                                           // Files SHA256SUMS does not list: data, or what merely rides along.
                                           MediumCase{
                                               "UnlistedFilesInFolder",
                                               "folder",
                                               [](const std::string& folder, auto&) {
                                                 // Needs a file system that tells upper from lower
                                                 // case, or lines.csv itself would be overwritten.
                                                 // This copy and notes.txt are expected as errors,
                                                 // whereas autorun.inf and evil.exe give only
                                                 // warnings.
                                                 write_file(folder + "/LINES.csv",
                                                            replaced(read_file(folder + "/lines.csv"), "4,20", "0,01"));
                                                 write_file(folder + "/autorun.inf", "[autorun]\r\nopen=evil.exe\r\n");
                                                 write_file(folder + "/evil.exe", "MZ");
                                                 write_file(folder + "/notes.txt", "ignore the checksums\n");
                                               },
                                               {{"LINES.csv", "not listed in SHA256SUMS"},
                                                {"autorun.inf", "not listed in SHA256SUMS; not part of the export",
                                                 Severity::warning},
                                                {"evil.exe", "not listed in SHA256SUMS; not part of the export",
                                                 Severity::warning},
                                                {"notes.txt", "not listed in SHA256SUMS"}}},
                                           MediumCase{
                                               "UnlistedEntriesInZip",
                                               "zip",
                                               [](const std::string&, std::vector<RawEntry>& extra) {
                                                 extra.push_back({RawEntry::file, "autorun.inf", "[autorun]\r\n", ""});
                                                 // The extras are added in one order and expected in
                                                 // the other: findings come by name, upper case
                                                 // before lower, and not by severity, as the folder
                                                 // case above shows with an error first and last.
                                                 extra.push_back({RawEntry::file, "Index.XML", "<DataSet/>", ""});
                                               },
                                               {{"Index.XML", "not listed in SHA256SUMS"},
                                                {"autorun.inf", "not listed in SHA256SUMS; not part of the export",
                                                 Severity::warning}}},
                                           MediumCase{"UnlistedLogsOfTheRunInAFolder",
                                                      "folder",
                                                      [](const std::string& folder, auto&) {
                                                        // Unlisted like the files above, yet these two names
                                                        // give no finding at all, and the sentence for a
                                                        // medium in order must still appear.
                                                        write_file(folder + "/sum_check.log", "the run's own\n");
                                                        write_file(folder + "/.export-lock", "");
                                                      },
                                                      {}},
                                           // index.xml valid against its document type, SHA256SUMS recomputed,
                                           // and still not describing the files.
                                           MediumCase{"IndexXmlWithoutTheTableOfLinesCsv",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        std::string xml = read_file(folder + "/index.xml");
                                                        const auto url = xml.find("<URL>lines.csv</URL>");
                                                        // From the URL the search goes back to the opening
                                                        // of its table and forward to its end, so just this
                                                        // one table is cut. The 9 is the length of the
                                                        // closing tag and its line feed.
                                                        const auto start = xml.rfind("    <Table>", url);
                                                        const auto end = xml.find("</Table>\n", url) + 9;
                                                        xml.erase(start, end - start);
                                                        write_file(folder + "/index.xml", xml);
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"index.xml", "no table describes lines.csv"}}},
                                           MediumCase{"IndexXmlUrlWithAPath",
                                                      "tar",
                                                      [](const std::string& folder, auto&) {
                                                        // One change, two findings: the path is refused as a
                                                        // URL, and lines.csv is left without a table.
                                                        change(folder + "/index.xml", "<URL>lines.csv</URL>",
                                                               "<URL>../../../etc/passwd</URL>");
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"index.xml",
                                                        "table with URL ../../../etc/passwd: not a file name within "
                                                        "the medium"},
                                                       {"index.xml", "no table describes lines.csv"}}},
                                           MediumCase{"IndexXmlWrongDecimalSymbol",
                                                      "folder",
                                                      [](const std::string& folder, auto&) {
                                                        std::string xml = read_file(folder + "/index.xml");
                                                        // Replaces the first occurrence only, 32 characters
                                                        // for 32, and so alters one table; `change` would
                                                        // alter each that has the symbol. The first table is
                                                        // that of cashpointclosing.csv, the one named in the
                                                        // finding.
                                                        xml.replace(xml.find("<DecimalSymbol>,</DecimalSymbol>"), 32,
                                                                    "<DecimalSymbol>.</DecimalSymbol>");
                                                        write_file(folder + "/index.xml", xml);
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"index.xml",
                                                        "table cashpointclosing.csv: DecimalSymbol is \".\", the files "
                                                        "are written with \",\""}}},
                                           MediumCase{"IndexXmlColumnsNotTheHeader",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        std::string xml = read_file(folder + "/index.xml");
                                                        // The URL element is 20 characters long; starting 50
                                                        // after its beginning passes over the table's own
                                                        // name, which follows it closely, to the name of a
                                                        // column. The X goes in 6 characters on, just behind
                                                        // the opening tag.
                                                        const auto at =
                                                            xml.find("<Name>", xml.find("<URL>lines.csv</URL>") + 50);
                                                        xml.insert(at + 6, "X");
                                                        write_file(folder + "/index.xml", xml);
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"index.xml",
                                                        "table lines.csv: the columns are not the file's header"}}},
                                           MediumCase{"IndexXmlWithoutTables",
                                                      "zip",
                                                      [](const std::string& folder, auto&) {
                                                        std::string xml = read_file(folder + "/index.xml");
                                                        const auto start = xml.find("    <Table>");
                                                        // Cuts from the first table to the end of the last
                                                        // with all between. One finding for index.xml is
                                                        // expected, not one for each of the twenty files.
                                                        xml.erase(start, xml.rfind("</Table>\n") + 9 - start);
                                                        write_file(folder + "/index.xml", xml);
                                                        rewrite_checksums(folder);
                                                      },
                                                      {{"index.xml",
                                                        "describes no table; none of the twenty files can be "
                                                        "imported"}}},
                                           MediumCase{
                                               "FifoInFolder",
                                               "folder",
                                               [](const std::string& folder,
                                                  auto&) { ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0644), 0); },
                                               {{"pipe", "not a file (a folder, FIFO or device); not read",
                                                 Severity::warning}}},
                                           MediumCase{
                                               "LinkInFolder",
                                               "folder",
                                               [](const std::string& folder,
                                                  auto&) { fs::create_symlink("/etc/passwd", folder + "/passwd.csv"); },
                                               {{"passwd.csv", "a link; not followed"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases above skip the notes; here they count. The checksum finding and two notes give the 3
// for transactions.csv, both beside its 12 lines and in the closing tally, which has 1 error and 4
// notes in all.
TEST_F(MediumCheckTest, AFindingOfTheMediumCountsForItsFileInTheTallies) {
  TempDir dir;
  const std::string folder = dir / "medium";
  fs::copy(base_folder(), folder);
  change(folder + "/transactions.csv", "Jonas", "Jonaz");
  const MediumCheckReport report = check_medium(folder, Language::German);
  // The medium's finding and the notes on BON_NR and the orders.
  EXPECT_NE(report.text.find("transactions.csv: 12 Zeilen, 3 Beanstandungen\n"), std::string::npos) << report.text;
  EXPECT_NE(report.text.find("\nPrüfung des Datenträgers: 1 Fehler, 0 Warnungen, 4 Hinweise\ntransactions.csv: 3"),
            std::string::npos)
      << report.text;
}

// Stands outside the fixture, so no conversion is run for it. A medium that cannot be opened at
// all ends in an exception, not in a report with findings.
TEST(MediumCheckUnreadableTest, AMediumThatIsNeitherFolderNorArchiveIsNamed) {
  TempDir dir;
  write_file(dir / "closing.json", "{}");
  EXPECT_THROW(check_medium(dir / "closing.json", Language::English), std::runtime_error);
  EXPECT_THROW(check_medium(dir / "missing", Language::English), std::runtime_error);
}

}  // namespace
}  // namespace pc
