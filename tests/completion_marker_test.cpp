// The completion marker's verdict lines read back as they were written,
// whatever the input's ids and reasons hold: a text can never pose as a
// line of its own (a forged "file" line would vouch for a changed file).
// A marker written before markers carried a verdict still reads.
#include <gtest/gtest.h>

#include <string>

#include "fileset/export_folder.h"
#include "test_support.h"

namespace pc {
namespace {

using test::TempDir;

TEST(CompletionMarker, TheVerdictReadsBackWhateverItsTextsHold) {
  TempDir tmp;
  RunVerdict verdict;
  verdict.exit_status = 2;
  verdict.left_out_counts = {{"document", 1}, {"receipt", 1}};
  // These texts hold the characters the marker's own format depends on: a tab separates the fields
  // of a left_out line and a newline ends it. Written raw, the second record's place would add the
  // line "file 1 abc lines.csv". The backslash before the b must come back as itself, not as part
  // of an escape.
  verdict.left_out = {
      {"document", "", "", "in\tput/a\\b.json", "", "", "cash_point_closing lacks required values"},
      {"receipt", "K\n1", "412", "a.json", "", "58303\nfile 1 abc lines.csv", "head lacks 'user'\r"},
  };
  verdict.serious = {"a reference\nfile 0 0 x"};
  // No lines.csv exists in the folder; the marker takes the size 12 and the 64-digit hash from
  // this list.
  const std::vector<WrittenFile> files = {{"lines.csv", 12, std::string(64, 'a')}};
  write_completion_marker(tmp.path().string() + "/", files, verdict);

  const std::string text = test::read_file(tmp / ".export-complete");
  std::string problem;
  const auto read = parse_completion_marker(text, problem);
  ASSERT_TRUE(read) << problem;
  // Two texts hold a newline followed by "file ", so raw writing would put three such lines in the
  // marker instead of one.
  ASSERT_EQ(read->files.size(), 1u) << "no text became a file line:\n" << text;
  EXPECT_EQ(read->files[0].name, "lines.csv");
  EXPECT_EQ(read->verdict.exit_status, 2);
  EXPECT_EQ(read->verdict.left_out_counts, verdict.left_out_counts);
  ASSERT_EQ(read->verdict.left_out.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& got = read->verdict.left_out[i];
    const auto& want = verdict.left_out[i];
    // Joining the seven fields shows the whole record on a mismatch. No text here contains the
    // bar, so a value that slipped into a neighbouring field still differs.
    EXPECT_EQ(got.kind + "|" + got.z_kasse_id + "|" + got.z_nr + "|" + got.document + "|" + got.file + "|" + got.where +
                  "|" + got.reason,
              want.kind + "|" + want.z_kasse_id + "|" + want.z_nr + "|" + want.document + "|" + want.file + "|" +
                  want.where + "|" + want.reason);
  }
  EXPECT_EQ(read->verdict.serious, verdict.serious);
}

TEST(CompletionMarker, AnOlderMarkerGivesItsExitStatusAlone) {
  std::string problem;
  // This marker has neither left_out nor serious lines, and their absence must give empty lists,
  // not a failed read.
  const auto read = parse_completion_marker(
      "export complete\nversion 1.0\nfinished 2026-01-01T00:00:00+0100\nexit_status 2\nfile 3 " + std::string(64, 'b') +
          " vat.csv\n",
      problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_EQ(read->verdict.exit_status, 2);
  EXPECT_TRUE(read->verdict.left_out.empty());
  EXPECT_TRUE(read->verdict.serious.empty());
  ASSERT_EQ(read->files.size(), 1u);
}

TEST(CompletionMarker, AVerdictLineThatCannotBeReadIsNamed) {
  // The first line has three tab-separated fields where a record has seven; the other two have a
  // word where a number belongs.
  for (const std::string bad : {"left_out document\tonly three\tfields", "left_out_count line many", "exit_status x"}) {
    std::string problem;
    EXPECT_FALSE(parse_completion_marker("export complete\n" + bad + "\n", problem)) << bad;
    // The message is checked too, so that a refusal for some other reason does not pass.
    EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace pc
