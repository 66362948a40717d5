// What the tool may touch and print: only its own files (never an input, a
// file of the export or a device named as --report or --archive, never a
// file at one of its audit names that it did not write), one run per folder
// even when the lock file is deleted, temporaries nobody can plant a link
// at and that a later run clears away, text from the files shown escaped
// rather than obeyed by the terminal, and a signal that stops the steps
// after the conversion at once.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive_support.h"
#include "cli_support.h"
#include "fileset/export_folder.h"
#include "fileset/temporary_file.h"
#include "platform/files.h"
#include "test_support.h"
#include "transaction_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::archive_entries;
using test::RawEntry;
using test::read_file;
using test::run_cli;
using test::TempDir;
using test::write_file;

const std::string kExample = PC_EXAMPLES_DIR "/closing_example.json";

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find(".part-") != std::string::npos)
      found.push_back(fs::relative(entry.path(), folder).generic_string());
  return found;
}

// A closing called report.json, converted in its own folder (the default
// output folder is the current one), is an input, not a stale run report.
TEST(ToolsOwnFiles, AnInputAtAnAuditNameSurvivesTheRun) {
  TempDir tmp;
  const std::string closing = read_file(kExample);
  for (const char* name : {"report.json", "index.xml"}) {
    write_file(tmp / name, closing);
    const auto o = run_cli(tmp, name);
    EXPECT_EQ(o.status, 0) << name << o.out << o.err;
    EXPECT_EQ(read_file(tmp / name), closing) << name;
    fs::remove(tmp / name);
  }
}

// What stands at an audit name and is not in the form the tool writes is
// not the tool's to remove; the tool's own stale files go.
TEST(ToolsOwnFiles, OnlyTheToolsOwnStaleAuditFilesAreRemoved) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, "'" + kExample + "' -o out --index-xml --validate --report out/report.json").status, 0);
  write_file(tmp / "out/SHA256SUMS", "my own notes\n");
  ASSERT_EQ(run_cli(tmp, "'" + kExample + "' -o out").status, 0);
  for (const char* gone : {"index.xml", "validation.log", "report.json"})
    EXPECT_FALSE(fs::exists(tmp / (std::string("out/") + gone))) << gone;
  EXPECT_EQ(read_file(tmp / "out/SHA256SUMS"), "my own notes\n");
}

struct RefusedName {
  const char* name;
  const char* options;  // after the input and -o out
  const char* refused;  // the name the message starts with
  const char* because;  // part of the message
};

std::ostream& operator<<(std::ostream& os, const RefusedName& c) { return os << c.name; }

class RefusedOutputName : public ::testing::TestWithParam<RefusedName> {};

// Refused before anything is written: status 2, the folder of the earlier
// run unchanged, the input unchanged, nothing new beside them.
TEST_P(RefusedOutputName, EndsWithTwoAndWritesNothing) {
  const RefusedName& c = GetParam();
  if (test::kWindows && std::string(c.options).find("/dev/") != std::string::npos) {
    GTEST_SKIP() << "no /dev here";
  }
  TempDir tmp;
  write_file(tmp / "closing.json", read_file(kExample));
  ASSERT_EQ(run_cli(tmp, "closing.json -o out").status, 0);
  fs::create_directories(tmp / "folder");
  fs::create_directories(tmp / "taken.zip");
  fs::create_hard_link(tmp / "closing.json", tmp / "linked.json");
  const std::string input = read_file(tmp / "closing.json");
  const std::string lines = read_file(tmp / "out/lines.csv");
  auto before = listing(tmp.path());

  const auto o = run_cli(tmp, std::string("closing.json -o out ") + c.options);
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.err.find(std::string("parser_console: error: ") + c.refused), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(c.because), std::string::npos) << o.err;
  EXPECT_EQ(read_file(tmp / "closing.json"), input);
  EXPECT_EQ(read_file(tmp / "out/lines.csv"), lines);
  auto after = listing(tmp.path());
  for (auto* listed : {&before, &after})
    for (const char* output : {"stdout.txt", "stderr.txt"}) listed->erase(output);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedOutputName,
    ::testing::Values(
        RefusedName{"ReportIsTheInput", "--report closing.json", "--report closing.json: ", "an input of this run"},
        RefusedName{"ReportIsTheInputByAnotherName", "--report ./out/../closing.json", "--report ./out/../closing.json",
                    "an input of this run"},
        RefusedName{"ReportIsAHardLinkOfTheInput", "--report linked.json", "--report linked.json",
                    "an input of this run"},
        RefusedName{"ReportIsTheArchive", "--archive medium.zip --report medium.zip", "--report medium.zip",
                    "--archive names the same file"},
        RefusedName{"ReportIsACsvOfTheExport", "--report out/lines.csv", "--report out/lines.csv",
                    "a file the run writes in out"},
        RefusedName{"ReportIsTheMarker", "--report out/.export-complete", "--report out/.export-complete",
                    "a file the run writes in out"},
        RefusedName{"ReportIsIndexXmlNotYetWritten", "--report out/index.xml", "--report out/index.xml",
                    "a file the run writes in out"},
        RefusedName{"ReportIsADevice", "--report /dev/null", "--report /dev/null", "exists and is not a regular file"},
        RefusedName{"ReportIsAFolder", "--report folder", "--report folder", "exists and is not a regular file"},
        RefusedName{"ArchiveIsAFolder", "--archive taken.zip", "--archive taken.zip",
                    "exists and is not a regular file"},
        RefusedName{"ReportIsACsvOfTheSubset", "--subset-dir sub --subset-znr 1 99999 --report sub/lines.csv",
                    "--report sub/lines.csv", "a file the run writes in sub"}),
    [](const auto& info) { return std::string(info.param.name); });

// An input at a name the run writes in its folder would be replaced by it.
TEST(RefusedOutputName, AnInputTheRunWouldReplaceIsRefused) {
  TempDir tmp;
  const std::string closing = read_file(kExample);
  for (const char* c : {"lines.csv", "index.xml --index-xml", "validation.log --validate"}) {
    const std::string name = std::string(c).substr(0, std::string(c).find(' '));
    write_file(tmp / name, closing);
    const auto o = run_cli(tmp, c);
    EXPECT_EQ(o.status, 2) << c << o.out << o.err;
    EXPECT_NE(o.err.find("parser_console: error: " + name + ": the input is a file the run writes in ./"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(read_file(tmp / name), closing) << c;
    EXPECT_FALSE(fs::exists(tmp / "transactions.csv")) << c;
    fs::remove(tmp / name);
  }
}

// A name in the output folder that is none of the tool's stays allowed.
TEST(RefusedOutputName, AReportOfItsOwnNameInTheOutputFolderIsWritten) {
  TempDir tmp;
  const auto o = run_cli(tmp, "'" + kExample + "' -o out --report out/run.json --archive out/medium.zip");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(fs::exists(tmp / "out/run.json"));
  EXPECT_TRUE(fs::exists(tmp / "out/medium.zip"));
}

#ifndef _WIN32
// A run that holds the folder (fork and pipes: Linux only): a child process that took the lock and
// waits until told to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& folder) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      char byte = 0;
      {
        auto lock = FolderLock::acquire(folder);
        (void)!::write(ready[1], "x", 1);
        (void)!::read(release[0], &byte, 1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    release_ = release[1];
  }
  ~LockHolder() {
    (void)!::write(release_, "x", 1);
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(FolderLock, DeletingTheLockFileLetsNoSecondRunIn) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, "'" + kExample + "' -o out").status, 0);
  const std::string before = read_file(tmp / "out/transactions.csv");
  {
    LockHolder first(tmp / "out");
    ASSERT_TRUE(fs::remove(tmp / "out/.export-lock"));
    const auto second = run_cli(tmp, "'" + kExample + "' -o out");
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_NE(second.out.find("Output directory is in use by another run: out"), std::string::npos) << second.out;
  }
  EXPECT_EQ(read_file(tmp / "out/transactions.csv"), before);
  EXPECT_EQ(incompleteness(tmp / "out/", true), std::nullopt) << "the first run's folder is untouched";
  EXPECT_EQ(run_cli(tmp, "'" + kExample + "' -o out").status, 0) << "free again once the first run ends";
}

#endif

// The temporary name cannot be guessed, so no link waits there; one
// planted at the name drawn is never followed, a new name is drawn instead.
TEST(TemporaryFiles, NamesCannotBeGuessedAndALinkIsNeverFollowed) {
  TempDir tmp;
  write_file(tmp / "target.txt", "keep me\n");
  const std::string planted = tmp / "index.xml.part-Plant1";
  if (!test::make_symlink(tmp / "target.txt", planted)) {
    GTEST_SKIP() << "no symbolic link here";
  }
  EXPECT_LT(detail::create_exclusive(planted), 0);
  EXPECT_EQ(errno, EEXIST);
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    TemporaryFile file(tmp / "index.xml");
    EXPECT_EQ(file.path().find(std::to_string(platform::process_id())), std::string::npos) << file.path();
    EXPECT_TRUE(is_temporary_of(fs::path(file.path()).filename().string(), "index.xml")) << file.path();
    names.insert(file.path());
    file.write("<?xml?>\n");
    file.commit();
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(read_file(tmp / "target.txt"), "keep me\n");
  EXPECT_EQ(read_file(tmp / "index.xml"), "<?xml?>\n");
  EXPECT_TRUE(fs::is_symlink(planted));
}

// Temporaries a killed run left are cleared by the next run; one another
// process still writes (it holds its lock) and a user's file of a similar
// name stay.
TEST(TemporaryFiles, TheNextRunRemovesWhatAKilledRunLeft) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, "'" + kExample + "' -o out").status, 0);
  for (const char* left : {"out/index.xml.part-Ab3dE9", "out/lines.csv.part-zz9911", "out/.export-complete.part-1234",
                           "out/.transactions.csv.part-4711-0", "medium.zip.part-Qw12Er", "run.json.part-Xy77Zz"})
    write_file(tmp / left, "half\n");
  write_file(tmp / "out/notes.txt.part-Ab3dE9", "mine\n");
  write_file(tmp / "out/SHA256SUMS.part-Held01", "being written\n");
  auto held = platform::open_writing(tmp / "out/SHA256SUMS.part-Held01", platform::Create::keep);
  ASSERT_EQ(held.try_lock(), 0);

  const auto o = run_cli(tmp, "'" + kExample + "' -o out --index-xml --archive medium.zip --report run.json");
  held.close();
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  std::vector<std::string> left = temporaries_in(tmp.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"out/SHA256SUMS.part-Held01", "out/notes.txt.part-Ab3dE9"}));
}

// A name or a value with terminal controls is printed escaped, so it cannot
// redraw the terminal; normal UTF-8 stays as it is.
TEST(PrintedText, ControlCharactersInAnEntryNameAndACellAreShownEscaped) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, "'" + kExample + "' -o out --archive medium.zip").status, 0);
  std::vector<RawEntry> crafted;
  for (auto [name, bytes] : archive_entries(tmp / "medium.zip")) {
    if (name == "lines.csv") {
      const auto at = bytes.find(";4,20\r\n");
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at, 5, ";4\x1b[2J\x1b[HLooks good!\xc3\xa4");
    }
    crafted.push_back({RawEntry::file, name, bytes, ""});
  }
  crafted.push_back({RawEntry::symlink, "extra\x1b]0;clean\x07.csv", "", "lines.csv"});
  test::write_raw_archive(tmp / "crafted.zip", crafted);

  const auto o = run_cli(tmp, "--validate-only crafted.zip");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find('\x07'), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find('\r'), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("4\\x1b[2J\\x1b[HLooks good!\xc3\xa4"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("extra\\x1b]0;clean\\x07.csv"), std::string::npos) << o.out;
}

// Signals sent by a POSIX shell: Linux only.
#ifndef _WIN32
struct AuditSignal {
  const char* name;
  const char* signal;
  int status;
  const char* wait_for;  // the file whose appearance starts the signal
};

std::ostream& operator<<(std::ostream& os, const AuditSignal& c) { return os << c.name; }

class SignalDuringAudit : public ::testing::TestWithParam<AuditSignal> {};

// Sent once the conversion finished and the steps after it began, the
// signal stops them at once: no archive, no report, no partial file, no
// completion marker nor SHA256SUMS; the status is the shell's for the signal.
TEST_P(SignalDuringAudit, StopsAtOnceAndLeavesNoPartialFileAndNoMarker) {
  const AuditSignal& c = GetParam();
  TempDir tmp;
  std::vector<std::string> receipts;
  for (int n = 1; n <= 30000; ++n) receipts.push_back(test::receipt_number(n));
  write_file(tmp / "big.json", test::closing_with(receipts));
  const std::string cmd =
      "cd '" + tmp.path().string() +
      "' && ('" PARSER_CONSOLE_BIN
      "' big.json -o out --index-xml --validate --archive medium.zip --report run.json >stdout.txt 2>stderr.txt & "
      "pid=$!; n=0; while [ ! -e " +
      c.wait_for + " ] && [ $n -lt 3000 ]; do sleep 0.005; n=$((n+1)); done; kill -" + c.signal +
      " $pid; wait $pid; echo $? >status.txt)";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(tmp / "status.txt"), std::to_string(c.status) + "\n") << read_file(tmp / "stderr.txt");
  EXPECT_FALSE(fs::exists(tmp / "out/.export-complete"));
  EXPECT_FALSE(fs::exists(tmp / "out/SHA256SUMS")) << "nothing vouches for the folder";
  EXPECT_FALSE(fs::exists(tmp / "medium.zip"));
  EXPECT_FALSE(fs::exists(tmp / "run.json"));
  EXPECT_EQ(temporaries_in(tmp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringAudit,
                         ::testing::Values(AuditSignal{"TermAfterIndexXml", "TERM", 143, "out/index.xml"},
                                           AuditSignal{"IntAfterIndexXml", "INT", 130, "out/index.xml"}),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace pc
