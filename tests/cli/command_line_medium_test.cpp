// The medium for an auditor as parser_console makes and checks it, run as
// the built program: --archive holds exactly the medium, byte for byte, and
// SHA256SUMS verifies; --validate-only finds what changed on the way; a
// failed archive leaves nothing behind; the options' usage errors.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_support.h"
#include "cli_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::archive_entries;
using test::names_of;
using test::RawEntry;
using test::read_file;
using test::run_cli;
using test::TempDir;
using test::write_file;

// Both paths stand in single quotes, so a folder name with blanks stays one argument, and each
// test appends its options after a leading space. The two files yield two closings: the check
// further down reports 2 rows in cashpointclosing.csv, and the subset of Z number 413 keeps one of
// them.
const std::string kExamples =
    "'" PC_EXAMPLES_DIR "/closing_example.json' '" PC_EXAMPLES_DIR "/closing_example_day2.json'";

// The twenty files in the order of index.xml, then index.xml and its
// document type.
const std::vector<std::string> kMedium = {"cashpointclosing.csv",
                                          "location.csv",
                                          "cashregister.csv",
                                          "slaves.csv",
                                          "pa.csv",
                                          "tse.csv",
                                          "vat.csv",
                                          "businesscases.csv",
                                          "payment.csv",
                                          "cash_per_currency.csv",
                                          "transactions.csv",
                                          "datapayment.csv",
                                          "lines.csv",
                                          "itemamounts.csv",
                                          "subitems.csv",
                                          "transactions_tse.csv",
                                          "transactions_vat.csv",
                                          "lines_vat.csv",
                                          "allocation_groups.csv",
                                          "references.csv",
                                          "index.xml",
                                          "gdpdu-01-09-2004.dtd"};

// Works on a copy of kMedium and appends in the order given. The archive tests compare the result
// as a vector, so the order counts as well as the names: validation.log where there is one, then
// .export-complete, then SHA256SUMS last.
std::vector<std::string> medium_with(std::initializer_list<std::string> more) {
  std::vector<std::string> names = kMedium;
  names.insert(names.end(), more);
  return names;
}

// The list is checked as an auditor would: by sha256sum where it is at hand;
// on Windows, where it is not, line by line with OpenSSL's digest, as strictly
// (every line "<64 hex digits>  <name>", every file there and equal).
bool sha256sum_check_passes(const std::string& folder) {
  if (!test::kWindows) {
    // The list names its files relative to its own folder, hence the cd first. --strict turns a
    // malformed line into a failure where sha256sum would otherwise only warn. The output is
    // thrown away, as the exit status alone decides.
    const std::string command = "cd '" + folder + "' && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  std::istringstream sums(test::read_file(folder + "/SHA256SUMS"));
  int checked = 0;
  // The count goes up in the loop header, so a line is counted only once all its checks have
  // passed; a line that fails returns at once.
  for (std::string line; std::getline(sums, line); ++checked) {
    // 64 digits and two blanks put the name at position 66, so 67 is the shortest line that still
    // has one. The length is tested first because compare throws when its start lies beyond the
    // end of the line.
    if (line.size() < 67 || line.compare(64, 2, "  ") != 0) return false;
    const std::string bytes = test::read_file(folder + "/" + line.substr(66));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return false;
    std::string hex;
    char two[3];
    // The comma expression prints one byte into the buffer and then yields the buffer to be
    // appended: byte 10 gives "0a". Three characters are two digits and the closing null. The 32
    // bytes of a SHA-256 digest make the 64 digits compared below, in lower case, so a list in
    // capitals would not match.
    for (unsigned int i = 0; i < size; ++i) hex += (std::snprintf(two, sizeof two, "%02x", digest[i]), two);
    if (hex != line.substr(0, 64)) return false;
  }
  // A list without a single line proves nothing and does not pass.
  return checked > 0;
}

// Names of files and folders directly in the folder, not below it. A set is used because
// directory_iterator promises no order, so two listings can be compared as they are.
std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// One run with --archive: the options go between "-o out" and --archive, the archive is named
// relative to the temporary folder, and entries lists what it must hold, in order.
struct ArchiveCase {
  const char* name;
  const char* options;
  const char* archive;
  std::vector<std::string> entries;
};

// GoogleTest prints the parameter of a failing case through this operator; without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ArchiveCase& c) { return os << c.name; }

// The instantiation registers its tests under "Archives/CommandLineArchive". That prefix keeps
// them apart from the plain TESTs named CommandLineArchive below; one suite name cannot serve two
// fixture classes.
class CommandLineArchive : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(CommandLineArchive, HoldsExactlyTheMediumByteForByteAndItsChecksumsVerify) {
  const ArchiveCase& c = GetParam();
  TempDir tmp;
  auto o = run_cli(tmp, kExamples + " -o out " + c.options + " --archive " + c.archive);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // Expected in every case, though only one of them passes --index-xml: asking for an archive is
  // enough to have index.xml written.
  EXPECT_NE(o.out.find("\nindex.xml written: out/index.xml\n"), std::string::npos) << o.out;
  // Takes the last line of the console. The search for a line break starts at size - 2 to step
  // over the final one: in "a\nb\n" it finds position 1, and the text from 2 on is "b\n". With a
  // single line rfind gives npos, and adding 1 wraps to 0, the whole text.
  EXPECT_TRUE(o.out.size() > 0 && o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1) ==
                                      "Archive written: " + std::string(c.archive) + "\n")
      << o.out;

  const auto entries = archive_entries(tmp / c.archive);
  EXPECT_EQ(names_of(entries), c.entries);
  for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes, read_file(tmp / ("out/" + name))) << name;
  EXPECT_TRUE(sha256sum_check_passes(tmp / "out"));
  for (const auto& [name, bytes] : entries) {
    // The checksum run only looks at files the list names, so a file missing from the list would
    // go unnoticed there. Here each archived name must have its line; SHA256SUMS is excepted, as
    // it cannot hold its own checksum.
    if (name != "SHA256SUMS") {
      EXPECT_NE(read_file(tmp / "out/SHA256SUMS").find("  " + name + "\n"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(listing(tmp.path().string()), (std::set<std::string>{"out", c.archive, "stdout.txt", "stderr.txt"}))
      << "no temporary file stays";
}

// validation.log is in the medium only where --validate was given, and the ending of the archive's
// name counts in capitals too.
INSTANTIATE_TEST_SUITE_P(
    Archives, CommandLineArchive,
    ::testing::Values(ArchiveCase{"ZipWithTheCheck", "--index-xml --validate", "medium.zip",
                                  medium_with({"validation.log", ".export-complete", "SHA256SUMS"})},
                      ArchiveCase{"TarAlone", "", "medium.tar", medium_with({".export-complete", "SHA256SUMS"})},
                      ArchiveCase{"NameInCapitals", "--validate", "MEDIUM.ZIP",
                                  medium_with({"validation.log", ".export-complete", "SHA256SUMS"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineArchive, WithASubsetHoldsTheSubsetFolder) {
  TempDir tmp;
  auto o = run_cli(tmp, kExamples + " -o out --subset-dir sub --subset-znr 413 413 --archive sub.zip");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(o.out.find("Archive written: sub.zip\n") > o.out.find("\nSubsetting in sub/\n")) << o.out;
  const auto entries = archive_entries(tmp / "sub.zip");
  ASSERT_EQ(names_of(entries), medium_with({".export-complete", "SHA256SUMS"}));
  for (const auto& [name, bytes] : entries) EXPECT_EQ(bytes, read_file(tmp / ("sub/" + name))) << name;
  // Two lines are the header and the row of closing 413.
  EXPECT_EQ(test::csv_lines(tmp / "sub/cashpointclosing.csv").size(), 2u) << "one closing, the subset's";
  EXPECT_TRUE(sha256sum_check_passes(tmp / "sub"));
  EXPECT_FALSE(fs::exists(tmp / "out/index.xml")) << "only the archived folder is made a medium";
  auto plain = run_cli(tmp, kExamples + " -o plain --subset-dir plainsub --subset-znr 413 413");
  // The expected console is derived from the first run's. The two lines of the medium must go
  // first, because they contain "sub/" themselves and would no longer match once the folder is
  // renamed.
  std::string expected = o.out;
  test::replace_all(expected, "index.xml written: sub/index.xml\nArchive written: sub.zip\n", "");
  test::replace_all(expected, "sub/", "plainsub/");
  test::replace_all(expected, "out/", "plain/");
  EXPECT_EQ(plain.out, expected) << "the console is the same but for the lines of the medium";
}

// The document type and SHA256SUMS come with index.xml and only with it.
TEST(CommandLineArchive, TheMediumsFilesAppearOnlyWhereIndexXmlIsWritten) {
  TempDir tmp;
  // These are assertions, not expectations: if a run failed, its folder might be absent, and the
  // checks below that files do not exist would pass for the wrong reason.
  ASSERT_EQ(run_cli(tmp, kExamples + " -o plain").status, 0);
  ASSERT_EQ(run_cli(tmp, kExamples + " -o checked --validate").status, 0);
  ASSERT_EQ(run_cli(tmp, kExamples + " -o described --index-xml").status, 0);
  for (const char* folder : {"plain", "checked"})
    for (const char* name : {"index.xml", "gdpdu-01-09-2004.dtd", "SHA256SUMS"})
      EXPECT_FALSE(fs::exists(tmp / (std::string(folder) + "/" + name))) << folder << "/" << name;
  EXPECT_EQ(read_file(tmp / "described/gdpdu-01-09-2004.dtd"), read_file(PC_DATA_DIR "/gdpdu-01-09-2004.dtd"));
  EXPECT_TRUE(sha256sum_check_passes(tmp / "described"));
}

// One way for the archive to fail. The message starts with a line break so that it is found only
// at the start of a console line.
struct FailureCase {
  const char* name;
  const char* archive;
  const char* blocked;  // made a folder beforehand
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class CommandLineArchiveFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CommandLineArchiveFailure, LeavesNoArchiveAndNoTemporaryFileAndEndsWithOne) {
  const FailureCase& c = GetParam();
  TempDir tmp;
  // A folder standing where a file is to be written makes the write fail. In TargetFolderMissing
  // the cause is the absent folder "missing", and "elsewhere" is only a bystander.
  fs::create_directories(tmp / c.blocked);
  // Taken after the blocked folder is made, so "out" already belongs to it in the two cases that
  // block a path below out/.
  const auto before = listing(tmp.path().string());
  auto o = run_cli(tmp, kExamples + " -o out --archive " + c.archive);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The message can hold the system's own error text, such as "Is a directory", so it passes
  // through in_system_words before the search.
  EXPECT_NE(o.out.find(test::in_system_words(c.message)), std::string::npos) << o.out;
  auto after = listing(tmp.path().string());
  // Drops what a run is expected to make, but only if it was not there before. In
  // TargetFolderMissing "out" is new and is dropped; in the other cases it is in both listings and
  // stays. Anything left over would be an archive or a temporary file.
  for (const char* made : {"out", "stdout.txt", "stderr.txt"})
    if (!before.count(made)) after.erase(made);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::is_empty(tmp / c.blocked) || std::string(c.blocked).rfind("out/", 0) == 0);
}

// When index.xml or SHA256SUMS cannot be written, the archive is given up as incomplete rather
// than packed without it; for SHA256SUMS the cause is reported first, then the archive.
INSTANTIATE_TEST_SUITE_P(
    Failures, CommandLineArchiveFailure,
    ::testing::Values(
        FailureCase{"TargetFolderMissing", "missing/medium.zip", "elsewhere",
                    "\nCould not write the archive: Cannot write missing/medium.zip: "},
        FailureCase{"IndexXmlCannotBeWritten", "medium.tar", "out/index.xml",
                    "\nCould not write the archive: medium.tar (the medium is incomplete)"},
        FailureCase{"ChecksumsCannotBeWritten", "medium.zip", "out/SHA256SUMS",
                    "\nCould not write SHA256SUMS: Cannot write out/SHA256SUMS: Is a directory\nCould not write the "
                    "archive: medium.zip (the medium is incomplete)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The example's archive as a receiver gets it, once as written and once with
// one value changed on the way.
TEST(CommandLineValidateOnly, FindsATamperedFileInTheArchiveAndPassesTheUntouchedOne) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, kExamples + " -o out --archive medium.zip").status, 0);
  std::vector<RawEntry> tampered;
  // Taken by value, so the bytes can be changed here. Every entry is carried over, SHA256SUMS
  // among them with the checksum of the old lines.csv.
  for (auto [name, bytes] : archive_entries(tmp / "medium.zip")) {
    if (name == "lines.csv") {
      const auto at = bytes.find(";4,20\r\n");
      ASSERT_NE(at, std::string::npos);
      // Five characters replace five and the line break stays, so the file keeps its length and
      // 4,02 is still a well-formed amount. The checksum is what gives the change away.
      bytes.replace(at, 5, ";4,02");
    }
    tampered.push_back({RawEntry::file, name, bytes, ""});
  }
  test::write_raw_archive(tmp / "tampered.zip", tampered);

  auto clean = run_cli(tmp, "--validate-only medium.zip");
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out.rfind("Checking the medium medium.zip\nnote; classic-bon-nr; ", 0), 0u) << clean.out;
  EXPECT_NE(clean.out.find("\ncashpointclosing.csv: 2 rows, 0 findings\n"), std::string::npos) << clean.out;
  // The last line again, found as in the archive test. Notes do not spoil the result: there are
  // four, and the status is still 0.
  EXPECT_TRUE(clean.out.size() > 0 && clean.out.substr(clean.out.rfind('\n', clean.out.size() - 2) + 1) ==
                                          "Medium check: no errors or warnings; the checksums, index.xml and the "
                                          "twenty files are in order (4 notes above).\n")
      << clean.out;

  auto found = run_cli(tmp, "--validate-only tampered.zip");
  EXPECT_EQ(found.status, 1) << found.out << found.err;
  EXPECT_NE(found.out.find("\nerror; medium; lines.csv; -; -; \"\"; checksum differs: the file was changed after it "
                           "was written\n"),
            std::string::npos)
      << found.out;
  // The same four notes as for the untouched medium, so the changed value adds exactly one error.
  EXPECT_NE(found.out.find("\nMedium check: 1 error, 0 warnings, 4 notes\n"), std::string::npos) << found.out;
  EXPECT_EQ(listing(tmp.path().string()),
            (std::set<std::string>{"out", "medium.zip", "tampered.zip", "stdout.txt", "stderr.txt"}))
      << "the check writes nothing";

  // The folder the archive was made from passes the same check without being packed.
  auto folder = run_cli(tmp, "--validate-only out");
  EXPECT_EQ(folder.status, 0) << folder.out << folder.err;
}

// One path does not exist, the other is a file but no medium. Both are failures of the run with
// status 1, not usage errors with status 2.
TEST(CommandLineValidateOnly, AMediumThatCannotBeReadEndsWithOne) {
  TempDir tmp;
  write_file(tmp / "c.json", test::minimal_closing());
  for (const char* medium : {"missing.zip", "c.json"}) {
    auto o = run_cli(tmp, std::string("--validate-only ") + medium);
    EXPECT_EQ(o.status, 1) << medium << o.out << o.err;
    EXPECT_NE(o.err.find(std::string("parser_console: Cannot read ") + medium), std::string::npos) << o.err;
  }
}

// The module's archive turns the export check on, after a conversion and
// with --validate-only alike; one that is no TAR is an error of either.
TEST(CommandLineTseExport, TurnsTheCheckOnAndNamesAnArchiveItCannotRead) {
  TempDir tmp;
  // The file has to exist: a missing one is refused earlier, as a usage error, and the check would
  // never start.
  write_file(tmp / "module.tar", "no archive at all\n");
  // No --validate is given, so the validation.log read below shows that --tse-export alone turned
  // the check on. --index-xml makes "out" a medium for the second run.
  auto converted = run_cli(tmp, kExamples + " -o out --index-xml --tse-export module.tar");
  EXPECT_EQ(converted.status, 1) << converted.out << converted.err;
  EXPECT_EQ(read_file(tmp / "out/validation.log").rfind("error; tse-export-unreadable; module.tar; -; -; ", 0), 0u)
      << read_file(tmp / "out/validation.log");
  auto checked = run_cli(tmp, "--validate-only out --tse-export module.tar");
  EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("\nerror; tse-export-unreadable; module.tar; -; -; "), std::string::npos) << checked.out;
}

struct UsageCase {
  const char* args;
  const char* error;
};

std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.args; }

class MediumUsage : public ::testing::TestWithParam<UsageCase> {};

// Beyond the status and the message, the folder must hold just the input and the captured output,
// so not even "out" has been created.
TEST_P(MediumUsage, IsAUsageErrorAndTouchesNothing) {
  TempDir tmp;
  // Present so that the cases naming c.json fail for their options and not for a missing input.
  write_file(tmp / "c.json", test::minimal_closing());
  auto o = run_cli(tmp, GetParam().args);
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.err.find(std::string("parser_console: error: ") + GetParam().error), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("--validate-only ARCHIVE_OR_DIR"), std::string::npos) << "the usage comes with the error";
  EXPECT_EQ(listing(tmp.path().string()), (std::set<std::string>{"c.json", "stdout.txt", "stderr.txt"}));
}

// medium.zip does not exist in these runs, yet the exclusions are what is reported: the options
// are judged before the medium is opened. The cases have no names of their own, so GoogleTest
// numbers them and the operator above shows their arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediumUsage,
    ::testing::Values(UsageCase{"", "JSON is required"},
                      UsageCase{"c.json -o out --archive out.tar.gz",
                                "--archive: \"out.tar.gz\" does not end in .zip or .tar"},
                      UsageCase{"c.json -o out --archive", "--archive"},
                      UsageCase{"--validate-only medium.zip c.json", "--validate-only excludes JSON"},
                      UsageCase{"--validate-only medium.zip -o out", "--validate-only excludes --outdir"},
                      UsageCase{"--validate-only medium.zip --validate", "--validate-only excludes --validate"},
                      UsageCase{"--validate-only medium.zip --archive m.zip", "--validate-only excludes --archive"},
                      UsageCase{"--validate-only ''", "--validate-only"},
                      UsageCase{"c.json -o out --tse-export missing.tar", "--tse-export"},
                      UsageCase{"--validate-only", "--validate-only"}));

// Help that was asked for goes to standard output with status 0, whereas the usage shown with an
// error goes to standard error with status 2.
TEST(CommandLineMedium, HelpNamesTheOptions) {
  TempDir tmp;
  auto o = run_cli(tmp, "--help");
  EXPECT_EQ(o.status, 0);
  for (const char* text :
       {"--archive FILE", "--validate-only ARCHIVE_OR_DIR", "--tse-export FILE", "SHA256SUMS", "gdpdu-01-09-2004.dtd"})
    EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
}

}  // namespace
}  // namespace pc
