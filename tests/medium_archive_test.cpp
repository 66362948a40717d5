// The medium's archive: written complete or not at all, its entries exactly
// those asked for with their bytes unchanged, and read back without any name
// in it reaching the disk or a link being followed.
#include "after_run/medium/medium_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "after_run/medium/medium.h"
#include "archive_support.h"
#include "fileset/sha256.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::archive_entries;
using test::names_of;
using test::RawEntry;
using test::read_file;
using test::TempDir;
using test::write_file;

// Passed as the second argument of read_archive to keep the bytes of each file; the tests then
// read them from `bytes`, which is optional.
bool hold_all(const std::string&) { return true; }

// Takes names of the top level only, in a set, so that two listings compare equal whatever order
// the file system gives.
std::set<std::string> listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(ArchiveFormatTest, IsChosenByTheEndOfTheName) {
  EXPECT_EQ(archive_format_of("medium.zip"), ArchiveFormat::zip);
  EXPECT_EQ(archive_format_of("out/MEDIUM.Zip"), ArchiveFormat::zip);
  EXPECT_EQ(archive_format_of("medium.tar"), ArchiveFormat::tar);
  // Only the last extension counts, and it needs its dot: a compressed tar, a bare "zip" and a
  // trailing slash are all turned down.
  for (const char* other : {"medium.tar.gz", "medium.tgz", "medium.7z", "medium", "zip", "medium.zip/", "medium_zip"})
    EXPECT_FALSE(archive_format_of(other)) << other;
}

TEST(ArchivePathBesideTest, IsTheFolderNameWithZipInTheFolderAbove) {
  EXPECT_EQ(archive_path_beside("/data/out"), "/data/out.zip");
  EXPECT_EQ(archive_path_beside("/data/out/"), "/data/out.zip");
  EXPECT_EQ(archive_path_beside("/data/out/./"), "/data/out.zip");
  // Dots and trailing slashes are resolved first: /data/out/sub/.. becomes /data/out and then
  // /data/out.zip.
  EXPECT_EQ(archive_path_beside("/data/out/sub/.."), "/data/out.zip");
  EXPECT_EQ(archive_path_beside("out"), (fs::current_path() / "out.zip").string());
  // An empty path stands for the current folder, whose archive goes into its parent.
  EXPECT_EQ(archive_path_beside(""),
            (fs::current_path().parent_path() / fs::current_path().filename()).string() + ".zip");
  // The root has no name to build on and no folder above, and /data/.. comes down to the root, so
  // no path is given.
  EXPECT_FALSE(archive_path_beside("/"));
  EXPECT_FALSE(archive_path_beside("/data/.."));
}

class ArchiveRoundTripTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ArchiveRoundTripTest, HoldsTheEntriesInOrderWithTheirBytes) {
  TempDir dir;
  std::string binary;
  // More than 64 KiB, and 136 * 512 + 368 bytes, so the last tar block needs padding. The pattern
  // repeats every 251 bytes, which does not fit evenly into 512-byte blocks, so a lost or swapped
  // block would show.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>(i % 251));
  write_file(dir / "b.csv", "Z_KASSE_ID;NAME\r\nK1;Bäckerei \"Sonne\"\r\n");
  write_file(dir / "a.bin", binary);
  write_file(dir / "empty.csv", "");
  const std::string name = std::string("medium.") + GetParam();
  const std::string archive = dir / name;
  // The order is not alphabetical and leer.csv comes from empty.csv, so order and names must be
  // taken from the list, not from the files.
  write_archive(archive, {{"b.csv", dir / "b.csv"}, {"a.bin", dir / "a.bin"}, {"leer.csv", dir / "empty.csv"}});

  const auto entries = archive_entries(archive);
  ASSERT_EQ(names_of(entries), (std::vector<std::string>{"b.csv", "a.bin", "leer.csv"}));
  EXPECT_EQ(entries[0].second, read_file(dir / "b.csv"));
  EXPECT_EQ(entries[1].second, binary);
  EXPECT_EQ(entries[2].second, "");

  const ArchiveFiles read = read_archive(archive, hold_all);
  EXPECT_TRUE(read.refused.empty());
  ASSERT_EQ(read.files.size(), 3u);
  EXPECT_EQ(read.files.at("a.bin").bytes, binary);
  EXPECT_EQ(read.files.at("a.bin").sha256, sha256_hex(binary));
  // `head` holds the first line without its line feed but with the carriage return.
  EXPECT_EQ(read.files.at("b.csv").head, "Z_KASSE_ID;NAME\r");
  EXPECT_EQ(read_archive_entry(archive, "a.bin"), binary);
  // The scratch folder is also the archive's folder, so a temporary file left beside it would
  // show.
  EXPECT_EQ(listing(dir.path().string()), (std::set<std::string>{"a.bin", "b.csv", "empty.csv", name}))
      << "no temporary file stays";
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveRoundTripTest, ::testing::Values("zip", "tar"));

struct FailureCase {
  const char* name;
  const char* archive;  // in the folder "media", which holds old.zip and a folder taken.zip
  const char* source;   // of the second entry, in the scratch folder
};

class ArchiveFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Each case spoils either the target or the source of the second entry. a.csv is in order and
// comes first, so a bad source is met after writing may have begun.
TEST_P(ArchiveFailureTest, LeavesNoArchiveAndNoTemporaryFileBehind) {
  TempDir dir;
  fs::create_directories(dir / "media/taken.zip");
  write_file(dir / "media/old.zip", "the archive of an earlier run");
  write_file(dir / "a.csv", "a");
  fs::create_directories(dir / "folder.csv");
  // Taken after the folder is prepared, so a temporary file or a newly made `missing` folder
  // counts as a difference.
  const auto before = listing(dir / "media");
  const std::string archive = dir / (std::string("media/") + GetParam().archive);
  EXPECT_THROW(write_archive(archive, {{"a.csv", dir / "a.csv"}, {"b.csv", dir / GetParam().source}}),
               std::runtime_error);
  EXPECT_EQ(listing(dir / "media"), before);
  EXPECT_EQ(read_file(dir / "media/old.zip"), "the archive of an earlier run") << "an earlier archive stays";
  EXPECT_TRUE(fs::is_empty(dir / "media/taken.zip"));
}

// The first two rows fail on the target with good sources, the others on a source. In the last the
// target exists already, and its old bytes must stay.
INSTANTIATE_TEST_SUITE_P(Failures, ArchiveFailureTest,
                         ::testing::Values(FailureCase{"TargetFolderMissing", "missing/new.zip", "a.csv"},
                                           FailureCase{"TargetIsAFolder", "taken.zip", "a.csv"},
                                           FailureCase{"SourceMissingHalfWay", "new.zip", "missing.csv"},
                                           FailureCase{"SourceIsAFolder", "new.tar", "folder.csv"},
                                           FailureCase{"EarlierArchiveKept", "old.zip", "missing.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediumArchiveTest, HoldsTheMediumThenTheExtraFilesThenSha256sums) {
  TempDir dir;
  fs::create_directories(dir / "out");
  for (const auto& name : medium_file_names()) write_file(dir / ("out/" + name), name);
  write_file(dir / "out/SHA256SUMS", "sums");
  write_file(dir / "out/validation.log", "log");
  write_file(dir / "report.json", "{}");
  write_file(dir / "out/_Parsing.log", "not on the medium");
  // report.json lies outside `out`, and _Parsing.log inside it is not asked for: the archive gets
  // the fixed names and the extras, not whatever the folder holds.
  write_medium_archive(dir / "medium.zip", dir / "out", {dir / "out/validation.log", dir / "report.json"});

  std::vector<std::string> expected = medium_file_names();
  // Guards the index below: the 22 medium files take 0 to 21, validation.log 22 and report.json
  // 23.
  ASSERT_EQ(expected.size(), 22u);
  expected.insert(expected.end(), {"validation.log", "report.json", "SHA256SUMS"});
  const auto entries = archive_entries(dir / "medium.zip");
  EXPECT_EQ(names_of(entries), expected);
  EXPECT_EQ(entries.at(23).second, "{}");
}

TEST(MediumArchiveTest, AnExtraFileNamedLikeAFileOfTheMediumIsRefused) {
  TempDir dir;
  for (const auto& name : medium_file_names()) write_file(dir / name, name);
  write_file(dir / "SHA256SUMS", "sums");
  fs::create_directories(dir / "other");
  // Lying in another folder does not help: an entry carries only the file's own name, and two
  // called index.xml would clash.
  write_file(dir / "other/index.xml", "<other/>");
  EXPECT_THROW(write_medium_archive(dir / "medium.tar", dir.path().string(), {dir / "other/index.xml"}),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "medium.tar"));
}

class HostileArchiveTest : public ::testing::TestWithParam<const char*> {};

// Names with paths, links and a repeated name are refused, not followed or
// written anywhere; plain files are read, "./" dropped. (The zip reader takes
// "\" for "/", as zip files from Windows need.)
TEST_P(HostileArchiveTest, OnlyPlainFilesAreReadAndNothingReachesTheDisk) {
  TempDir dir;
  const bool tar = std::string(GetParam()) == "tar";
  std::vector<RawEntry> entries = {
      {RawEntry::file, "ok.csv", "first", ""},     {RawEntry::folder, "./", "", ""},
      {RawEntry::file, "./dot.csv", "dot", ""},    {RawEntry::file, "../evil.csv", "evil", ""},
      {RawEntry::file, "/tmp/abs.csv", "abs", ""}, {RawEntry::file, "sub/x.csv", "x", ""},
      {RawEntry::file, "a\\b.csv", "ab", ""},      {RawEntry::symlink, "link.csv", "", "/etc/passwd"},
      {RawEntry::folder, "dir/", "", ""},          {RawEntry::file, "ok.csv", "second", ""},
  };
  // Compared as a list, so refusals must come in archive order. The folder "./" is neither read
  // nor refused, and of the two ok.csv the first wins.
  std::vector<std::pair<std::string, RefusedEntry>> expected_refused = {
      {"../evil.csv", RefusedEntry::not_a_file_name},
      {"/tmp/abs.csv", RefusedEntry::not_a_file_name},
      {"sub/x.csv", RefusedEntry::not_a_file_name},
      {tar ? "a\\b.csv" : "a/b.csv", RefusedEntry::not_a_file_name},
      {"link.csv", RefusedEntry::link},
      {"dir/", RefusedEntry::not_a_file_name},
      {"ok.csv", RefusedEntry::repeated}};
  if (tar) {
    // Added for tar only. The link is refused although its target is a file in the same archive.
    entries.push_back({RawEntry::hardlink, "hard.csv", "", "ok.csv"});
    expected_refused.push_back({"hard.csv", RefusedEntry::link});
  }
  const std::string archive = dir / (std::string("hostile.") + GetParam());
  test::write_raw_archive(archive, entries);
  fs::create_directories(dir / "work");
  const auto before = listing(dir.path().string());

  const ArchiveFiles read = read_archive(archive, hold_all);
  std::map<std::string, std::string> files;
  // Turns bytes that were not kept into a text no entry holds, so that the comparison below fails
  // and shows which file it was.
  for (const auto& [name, file] : read.files) files[name] = file.bytes.value_or("(not held)");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"ok.csv", "first"}, {"dot.csv", "dot"}}));
  EXPECT_EQ(read.refused, expected_refused);
  EXPECT_EQ(listing(dir.path().string()), before);
  EXPECT_TRUE(fs::is_empty(dir / "work"));
  // "../evil.csv" resolved from the scratch folder would land here, outside what `listing` sees.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.csv"));
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileArchiveTest, ::testing::Values("tar", "zip"));

TEST(ReadArchiveTest, AFileThatIsNoArchiveOrNoFileIsNamed) {
  TempDir dir;
  write_file(dir / "closing.json", "{\"cash_point_closing\": {}}");
  // The first exists but is JSON; the second was not created. Both must end in a
  // std::runtime_error whose text holds the path.
  for (const std::string& path : {dir / "closing.json", dir / "missing.zip"}) {
    try {
      read_archive(path);
      ADD_FAILURE() << "no exception for " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace pc
