// A single closing's run writes its files under temporary names until it
// knows the closing readable, and holds its lines behind the check's
// verdict. What stood in the folder must stay exactly as it was until the
// commit, and a discard must leave nothing behind; a document's own undo
// inside the run's hold must take back its lines alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "fileset/output_files.h"
#include "fileset/sha256.h"
#include "report/console.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::TempDir;
using test::write_file;

// Maps each file name to its bytes. The map sorts by name, so two snapshots compare equal whatever
// order the directory iterator happens to give.
std::map<std::string, std::string> folder_of(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files[entry.path().filename().string()] = read_file(entry.path().string());
  return files;
}

std::size_t temporaries_in(const TempDir& dir) {
  std::size_t n = 0;
  // The comparison yields 0 or 1, so the sum counts the names that contain the marker.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    n += entry.path().filename().string().find(".part-") != std::string::npos;
  return n;
}

TEST(StagedOutputFiles, LeaveTheFolderAsItWasUntilTheCommit) {
  TempDir dir;
  write_file(dir / "lines.csv", "an earlier export's rows\n");
  write_file(dir / "notes.txt", "mine");
  const auto before = folder_of(dir);
  const std::string prefix = dir.path().string() + "/";

  OutputFiles files;
  files.open_staged(prefix);
  EXPECT_TRUE(files.staged());
  // Closing is not committing: the temporaries stay, one for each output file, and the final names
  // are still untouched.
  files.close();
  EXPECT_EQ(temporaries_in(dir), kOutFileCount);
  // lines.csv is the telling one, since the run has an output of the same name; notes.txt belongs
  // to nobody.
  for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(dir / name), bytes) << name;

  files.commit();
  EXPECT_FALSE(files.staged());
  EXPECT_EQ(temporaries_in(dir), 0u);
  EXPECT_EQ(read_file(dir / "notes.txt"), "mine");
  // Size and hash are compared with the bytes read back under the final names, so they must
  // describe what the commit left in the folder.
  for (const auto& written : files.written()) {
    const std::string bytes = read_file(dir / written.name);
    EXPECT_EQ(written.size, bytes.size()) << written.name;
    EXPECT_EQ(written.sha256, sha256_hex(bytes)) << written.name;
  }
  // rfind with position 0 tests for a prefix: the earlier export's row has given way to the new
  // header.
  EXPECT_EQ(read_file(dir / "lines.csv").rfind("Z_KASSE_ID;", 0), 0u);
}

TEST(StagedOutputFiles, DiscardedLeaveNothingBehind) {
  TempDir dir;
  write_file(dir / "lines.csv", "an earlier export's rows\n");
  const auto before = folder_of(dir);
  OutputFiles files;
  files.open_staged(dir.path().string() + "/");
  // Discarded without a close first, while the files are still open. Comparing whole snapshots
  // catches both a leftover temporary and a changed lines.csv.
  files.discard();
  EXPECT_EQ(folder_of(dir), before);
}

// The steps are a plain function pointer, so the lambdas below must not capture anything.
struct HoldStep {
  const char* name;
  void (*steps)();
  const char* printed_before_release;  // before release_run_lines
  const char* printed;                 // in all
};

TEST(RunLevelHold, KeepsTheRunsLinesBehindTheVerdict) {
  // Document holds nest inside the run's hold. In the second case the drop removes b, which was
  // held since hold_lines, but not a, which came before it; c then joins a on release.
  const HoldStep cases[] = {
      {"ADocumentsReleaseWaitsForTheRun",
       [] {
         console_line("a");
         hold_lines();
         console_line("b");
         release_lines();
       },
       "", "a\nb\n"},
      {"ADocumentsDropTakesBackItsOwnLinesAlone",
       [] {
         console_line("a");
         hold_lines();
         console_line("b");
         drop_lines();
         hold_lines();
         console_line("c");
         release_lines();
       },
       "", "a\nc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    hold_run_lines();
    c.steps();
    std::fflush(stdout);
    const std::string held = testing::internal::GetCapturedStdout();
    EXPECT_EQ(held, c.printed_before_release);
    testing::internal::CaptureStdout();
    // From here new lines go straight out while the held ones keep waiting, which is how the
    // verdict gets printed ahead of them.
    pass_new_lines();
    console_line("verdict");
    release_run_lines();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("verdict\n") + c.printed);
    EXPECT_FALSE(lines_held());
  }
}

// The drop also ends the hold, since b is printed without any release.
TEST(RunLevelHold, ADropOfTheRunLeavesNothing) {
  testing::internal::CaptureStdout();
  hold_run_lines();
  console_line("a");
  drop_run_lines();
  console_line("b");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "b\n");
}

}  // namespace
}  // namespace pc
