// The output folder a run leaves behind is complete or visibly not: nothing
// of an earlier run vouches for it, one run at a time writes into it, no
// link leads its files elsewhere, and a run that cannot write says which
// file and never ends with status 0.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_support.h"
#include "fileset/export_folder.h"
#include "platform/files.h"
#include "test_support.h"
#include "transaction_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::run_cli;
using test::TempDir;
using test::write_file;

const std::string kExample = "'" PC_EXAMPLES_DIR "/closing_example.json'";

TEST(OutputFolder, ARunMarksItCompleteAndTheCheckAgreesUntilAFileChanges) {
  TempDir tmp;
  auto o = run_cli(tmp, kExample + " -o out");
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(incompleteness(tmp / "out/", true), std::nullopt);
  EXPECT_EQ(o.out.find("Export incomplete"), std::string::npos) << o.out;
  EXPECT_EQ(run_cli(tmp, "--validate-only out").out.find("Export incomplete"), std::string::npos);

  // The same size, another byte: only the digest tells.
  std::string lines = read_file(tmp / "out/lines.csv");
  lines[lines.size() - 3] = lines[lines.size() - 3] == '0' ? '1' : '0';
  write_file(tmp / "out/lines.csv", lines);
  EXPECT_EQ(incompleteness(tmp / "out/", false), std::nullopt);
  EXPECT_EQ(incompleteness(tmp / "out/", true), "lines.csv differs from what the run wrote (SHA-256)");
  auto checked = run_cli(tmp, "--validate-only out");
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("Export incomplete: lines.csv differs from what the run wrote"), std::string::npos)
      << checked.out;
}

// What an earlier run left beside its files goes before this run empties
// any of them, even when this run then fails.
TEST(OutputFolder, NothingOfAnEarlierRunVouchesForThisOne) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, kExample + " -o out --index-xml --validate --report out/report.json").status, 0);
  for (const char* name : {"index.xml", "validation.log", "SHA256SUMS", "report.json", ".export-complete"})
    ASSERT_TRUE(fs::exists(tmp / (std::string("out/") + name))) << name;

  write_file(tmp / "broken.json", "{\"cash_point_closing\": {");
  auto o = run_cli(tmp, kExample + " broken.json -o out");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The readability check refuses the set before anything is touched.
  EXPECT_TRUE(fs::exists(tmp / "out/.export-complete"));

  auto plain = run_cli(tmp, kExample + " -o out");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  for (const char* name : {"index.xml", "validation.log", "SHA256SUMS", "report.json"})
    EXPECT_FALSE(fs::exists(tmp / (std::string("out/") + name))) << name;
  EXPECT_EQ(incompleteness(tmp / "out/", true), std::nullopt);
}

TEST(OutputFolder, ASecondRunWaitsForTheFirstThenGivesUp) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, kExample + " -o out").status, 0);
  const std::string before = read_file(tmp / "out/transactions.csv");
  auto held = platform::open_writing(tmp / "out/.export-lock", platform::Create::keep);
  ASSERT_TRUE(held.is_open());
  ASSERT_EQ(held.try_lock(), 0);

  auto o = run_cli(tmp, kExample + " -o out");
  held.close();
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("Output directory is in use by another run: "), std::string::npos) << o.out;
  EXPECT_EQ(read_file(tmp / "out/transactions.csv"), before);
  EXPECT_EQ(incompleteness(tmp / "out/", true), std::nullopt) << "the first run's folder is untouched";
}

class LinkTest : public ::testing::TestWithParam<const char*> {};

// A link at any name the run writes ends it before a file is emptied; the
// link's target is never written.
TEST_P(LinkTest, EndsTheRunBeforeAnythingIsTouched) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, kExample + " -o out").status, 0);
  const std::string before = read_file(tmp / "out/transactions.csv");
  write_file(tmp / "target.txt", "keep me\n");
  const std::string name = GetParam();
  fs::remove(tmp / ("out/" + name));
  if (!test::make_symlink(tmp / "target.txt", tmp / ("out/" + name))) {
    GTEST_SKIP() << "no symbolic link here";
  }

  auto o = run_cli(tmp, kExample + " -o out");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find(name + " is a symbolic link"), std::string::npos) << o.out;
  EXPECT_EQ(read_file(tmp / "target.txt"), "keep me\n");
  if (name != "transactions.csv") {
    EXPECT_EQ(read_file(tmp / "out/transactions.csv"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, LinkTest,
                         ::testing::Values("transactions.csv", "lines.csv", "bar_check.log", "full_check.log",
                                           "_Parsing.log", "sum_check.log", ".export-complete", ".export-lock"),
                         [](const auto& info) {
                           std::string name;
                           for (char c : std::string(info.param))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

struct InputCase {
  const char* name;
  void (*make)(const std::string& path);
  const char* line;
};

std::ostream& operator<<(std::ostream& os, const InputCase& c) { return os << c.name; }

// Windows has no FIFO in a folder: the case skips itself there.
void make_fifo(const std::string& path) {
#ifdef _WIN32
  (void)path;
#else
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
}

class NotARegularFile : public ::testing::TestWithParam<InputCase> {};

// Such an input is named and never read: a FIFO would block the reader for
// ever, also with -c.
TEST_P(NotARegularFile, IsRefusedByTheReadabilityCheck) {
  if (test::kWindows && std::string(GetParam().name) == "Fifo") {
    GTEST_SKIP() << "no FIFO here";
  }
  TempDir tmp;
  GetParam().make(tmp / "in.json");
  for (const char* mode : {"-o out", "-c"}) {
    auto o = run_cli(tmp, std::string("in.json ") + mode);
    EXPECT_EQ(o.status, 1) << mode << o.out << o.err;
    EXPECT_NE(o.out.find(std::string("in.json\n\t") + GetParam().line), std::string::npos) << o.out;
  }
  EXPECT_FALSE(fs::exists(tmp / "out/transactions.csv"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         ::testing::Values(InputCase{"Fifo", make_fifo, "Is a FIFO (named pipe), not a regular file"},
                                           InputCase{"Directory",
                                                     [](const std::string& p) { fs::create_directories(p); },
                                                     "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A small file system that fills up during the run, at several points of it
// (a tmpfs: Linux only).
class DiskFull : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    mount_point_ = tmp_ / "small";
    fs::create_directories(mount_point_);
    const std::string options = "size=" + std::to_string(GetParam()) + "k";
    if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, options.c_str()) != 0)
      GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and the right to mount): " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount(mount_point_.c_str());
  }
  TempDir tmp_;
  std::string mount_point_;
  bool mounted_ = false;
};

TEST_P(DiskFull, NamesTheFileAndNeverEndsWithZero) {
  std::vector<std::string> receipts;
  for (int n = 1; n <= 2000; ++n) receipts.push_back(test::receipt_number(n));
  write_file(tmp_ / "big.json", test::closing_with(receipts));

  auto o = run_cli(tmp_, "big.json -o small/out --validate");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  const auto at = o.out.find("No space left on device");
  ASSERT_NE(at, std::string::npos) << o.out << o.err;
  // The line names a file of the run in the full folder.
  const auto line_start = o.out.rfind('\n', at) + 1;
  const std::string line = o.out.substr(line_start, at - line_start);
  EXPECT_NE(line.find("Cannot write small/out/"), std::string::npos) << line;
  EXPECT_FALSE(fs::exists(mount_point_ + "/out/.export-complete"));
}

INSTANTIATE_TEST_SUITE_P(FillLevels, DiskFull, ::testing::Values(8, 64, 256, 1024),
                         [](const auto& info) { return std::to_string(info.param) + "k"; });
#endif

}  // namespace
}  // namespace pc

// Signals sent by a POSIX shell; Windows' console events are not sent this
// way (scripts/windows/test.sh covers what wine can show).
#ifndef _WIN32
namespace pc {
namespace {

struct SignalCase {
  const char* name;
  const char* signal;
  int status;
};

std::ostream& operator<<(std::ostream& os, const SignalCase& c) { return os << c.name; }

class Interruption : public ::testing::TestWithParam<SignalCase> {};

// Sent once the run has begun to write (a single closing's files stand
// under temporary names until it is read through), the signal ends it with
// the shell's status for it; the run says so and leaves no completion
// marker.
TEST_P(Interruption, EndsTheRunCleanlyAndLeavesTheFolderUnmarked) {
  TempDir tmp;
  std::vector<std::string> receipts;
  for (int n = 1; n <= 20000; ++n) receipts.push_back(test::receipt_number(n));
  write_file(tmp / "big.json", test::closing_with(receipts));
  const std::string cmd =
      "cd '" + tmp.path().string() +
      "' && ('" PARSER_CONSOLE_BIN
      "' big.json -o out >stdout.txt 2>stderr.txt & pid=$!; "
      "n=0; while ! ls out/lines.csv* >/dev/null 2>&1 && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done; kill -" +
      GetParam().signal + " $pid; wait $pid; echo $? >status.txt)";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(tmp / "status.txt"), std::to_string(GetParam().status) + "\n") << read_file(tmp / "stderr.txt");
  EXPECT_NE(read_file(tmp / "stderr.txt").find("Interrupted"), std::string::npos) << read_file(tmp / "stderr.txt");
  EXPECT_FALSE(fs::exists(tmp / "out/.export-complete"));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption,
                         ::testing::Values(SignalCase{"Term", "TERM", 143}, SignalCase{"Int", "INT", 130}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
#endif
