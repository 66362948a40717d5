// The rules of the steps after a conversion, held by what the session tells
// its listeners and what it leaves on disk: which folder is archived and
// carries the hand-over page, where the session ends, and what a stop
// request leaves behind. The front ends' own words are compared by the
// tests of the command line and the window.
#include "export_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "fileset/export_folder.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every event as one line, in order.
class Recorder : public SessionListener {
 public:
  // Tests compare the whole list, so an extra event, an absent one or a changed order fails them.
  std::vector<std::string> events;
  void conversion_failed(const RunResult&) override { events.push_back("failed"); }
  void output_checked(const std::string& folder, const std::string&, const RunResult* conversion) override {
    // The conversion's result is passed only for the conversion's own folder; a null pointer marks
    // the subset's.
    events.push_back((conversion ? "checked conversion " : "checked subset ") + name(folder));
  }
  void audited(const std::string& folder, const AuditOutcome& outcome, bool last) override {
    // The archive's name is added only if the outcome has one, so a plain "audited out" also
    // states that nothing was archived with that folder.
    events.push_back("audited " + name(folder) + (last ? " last" : "") +
                     (outcome.archive_path.empty() ? "" : " archive " + name(outcome.archive_path)));
  }
  void subset_done(const SubsetRequest&, const RunResult& result) override {
    // The two flags are told independently: a subset without a closing reads "subset ok empty",
    // not "subset failed".
    events.push_back(std::string("subset ") + (result.ok ? "ok" : "failed") + (result.empty_subset ? " empty" : ""));
  }
  void summary_written(const std::string& path) override { events.push_back("summary " + name(path)); }
  void summary_failed(const std::string&) override { events.push_back("summary failed"); }
  void folder_ready(const std::string& folder) override { events.push_back("ready " + name(folder)); }

 private:
  // Keeps the last path component only, because the temporary folder differs from run to run:
  // ".../medium.zip" becomes "medium.zip".
  static std::string name(const std::string& path) { return fs::path(path).filename().string(); }
};

// A real conversion of two example files, made anew for each test, since a session changes the
// folder it works on. Whether it succeeded is left to the tests to assert.
struct Converted {
  // Declared before the result so that the folder exists when the constructor's body converts into
  // it.
  TempDir tmp;
  RunResult result;
  Converted() {
    result = test::convert({PC_EXAMPLES_DIR "/closing_example.json", PC_EXAMPLES_DIR "/closing_example_day2.json"},
                           tmp / "out")
                 .result;
  }
};

// Keeps the session's console output out of the test's. The capture must be ended before the next
// one starts, as GoogleTest allows one at a time; the captured text is dropped.
SessionEnd run(const RunResult& conversion, const SessionOrder& order, Recorder& recorder) {
  ::testing::internal::CaptureStdout();
  const SessionEnd end = run_export_session(conversion, order, {&recorder});
  ::testing::internal::GetCapturedStdout();
  return end;
}

// The order most tests start from: an index and an archive, no subset and no hand-over page. The
// archive lies beside the export folders, so its existence can be checked separately.
SessionOrder archived(const Converted& c) {
  SessionOrder order;
  order.audit.index_xml = true;
  order.audit.archive = c.tmp / "medium.zip";
  return order;
}

TEST(ExportSession, ArchivesTheSubsetFolderAndHandsItOverWhenThereIsOne) {
  Converted c;
  ASSERT_TRUE(c.result.ok) << c.result.message;
  SessionOrder order = archived(c);
  // From 413 to 413: both bounds belong to the range, so exactly this closing is taken.
  order.subset = SubsetRequest{c.tmp / "sub", "ZNR", "413", "413", ""};
  order.hand_over = HandOver::beside_archive;
  Recorder r;
  const SessionEnd end = run(c.result, order, r);
  // The conversion's folder is told ready before the subset begins, and only the subset's audit is
  // marked last and carries the archive.
  EXPECT_EQ(r.events, (std::vector<std::string>{"checked conversion out", "audited out", "ready out", "subset ok",
                                                "checked subset sub", "audited sub last archive medium.zip",
                                                "summary medium.summary.html", "ready sub"}));
  EXPECT_EQ(end.last_folder, c.tmp / "sub");
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_FALSE(fs::exists(c.tmp / "out/summary.html")) << "the page goes with the last folder only";
  EXPECT_TRUE(fs::exists(c.tmp / "sub/summary.html"));
}

TEST(ExportSession, WithoutASubsetTheConversionsFolderIsTheLast) {
  Converted c;
  SessionOrder order = archived(c);
  order.hand_over = HandOver::to_path;
  order.summary_path = c.tmp / "page.html";
  Recorder r;
  const SessionEnd end = run(c.result, order, r);
  EXPECT_EQ(r.events, (std::vector<std::string>{"checked conversion out", "audited out last archive medium.zip",
                                                "summary page.html", "ready out"}));
  EXPECT_EQ(end.last_folder, c.result.directory);
  EXPECT_TRUE(fs::exists(c.tmp / "page.html"));
}

TEST(ExportSession, AFailedSubsetEndsTheSessionWithTheConversionsFolder) {
  Converted c;
  SessionOrder order = archived(c);
  // The lower bound 3.5 makes the subset fail, unlike a range that merely holds no closing. The
  // page is still written, but nothing about "sub" is checked, audited or told ready.
  order.subset = SubsetRequest{c.tmp / "sub", "ZNR", "3.5", "4", ""};
  order.hand_over = HandOver::to_path;
  order.summary_path = c.tmp / "page.html";
  Recorder r;
  const SessionEnd end = run(c.result, order, r);
  // Nothing was archived: the archive was the subset's.
  EXPECT_EQ(r.events, (std::vector<std::string>{"checked conversion out", "audited out", "ready out", "subset failed",
                                                "summary page.html"}));
  EXPECT_EQ(end.exit_status, 1);
  EXPECT_EQ(end.last_folder, c.result.directory);
  EXPECT_FALSE(fs::exists(c.tmp / "medium.zip"));
}

struct EmptySubsetCase {
  const char* name;
  bool ends;
  // What follows the events both variants share, which end with the check of the subset.
  std::vector<std::string> events_after_check;
};

class EmptySubset : public ::testing::TestWithParam<EmptySubsetCase> {};

// The window stops at a subset without a closing; the command line prepares
// it all the same. Either way the session fails.
TEST_P(EmptySubset, FailsTheSession) {
  Converted c;
  SessionOrder order = archived(c);
  // No closing has a number from 1 to 2, so the subset is made but stays empty.
  order.subset = SubsetRequest{c.tmp / "sub", "ZNR", "1", "2", ""};
  order.empty_subset_ends = GetParam().ends;
  Recorder r;
  const SessionEnd end = run(c.result, order, r);
  std::vector<std::string> expected{"checked conversion out", "audited out", "ready out", "subset ok empty",
                                    "checked subset sub"};
  for (const auto& e : GetParam().events_after_check) expected.push_back(e);
  EXPECT_EQ(r.events, expected);
  // Status 1 holds for the variant that goes on as well, although it archives the folder and tells
  // it ready.
  EXPECT_EQ(end.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptySubset,
                         ::testing::Values(EmptySubsetCase{"Ends", true, {}},
                                           EmptySubsetCase{
                                               "GoesOn", false, {"audited sub last archive medium.zip", "ready sub"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportSession, AStopRequestAbandonsTheFolderAndTellsNothingMore) {
  Converted c;
  // Asserted up front, so that the marker's absence at the end can only come from the session.
  ASSERT_TRUE(fs::exists(c.tmp / "out/.export-complete"));
  // Set before the session starts, so not even the check of the conversion's folder is told. The
  // order keeps a pointer to it, so it has to outlive the run.
  std::atomic<bool> stop{true};
  SessionOrder order = archived(c);
  order.stop = &stop;
  Recorder r;
  const SessionEnd end = run(c.result, order, r);
  EXPECT_TRUE(end.stopped);
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(fs::exists(c.tmp / "out/.export-complete")) << "an abandoned folder is no complete export";
  EXPECT_FALSE(fs::exists(c.tmp / "medium.zip"));
}

TEST(ExportSession, AFailedConversionIsToldAndEndsTheSession) {
  TempDir tmp;
  // The input does not exist, which gives a failed result without any export to work on.
  const RunResult failed = test::convert({tmp / "missing.json"}, tmp / "out").result;
  ASSERT_FALSE(failed.ok);
  Recorder r;
  const SessionEnd end = run(failed, SessionOrder{}, r);
  EXPECT_EQ(r.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(end.exit_status, 1);
}

}  // namespace
}  // namespace pc
