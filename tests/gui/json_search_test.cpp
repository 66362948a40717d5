#include "json_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace pc::gui {
namespace {

namespace fs = std::filesystem;
using pc::test::TempDir;
using pc::test::write_file;

// The file system lists a folder's entries in no promised order, so the
// expected order is derived from listing each folder the same way.
std::vector<std::string> listed(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

TEST(JsonSearchTest, FindsNamesEndingInJsonAtAnyDepthSkippingHiddenOnes) {
  TempDir dir;
  const auto root = dir.path().string();
  fs::create_directories(root + "/a/deep");
  fs::create_directories(root + "/.hidden");
  fs::create_directories(root + "/b.json");  // a folder whose name matches
  write_file(root + "/top.json", "{}");
  write_file(root + "/myjson", "{}");
  write_file(root + "/notes.txt", "");
  write_file(root + "/UPPER.JSON", "{}");
  write_file(root + "/.dot.json", "{}");
  write_file(root + "/a/deep/day.json", "{}");
  write_file(root + "/.hidden/secret.json", "{}");
  write_file(root + "/b.json/inner.json", "{}");

  const auto found = find_json_files(root);

  // Matches of the folder itself first, in listing order.
  std::vector<std::string> expected;
  for (const auto& name : listed(root))
    if (name == "top.json" || name == "myjson" || name == "b.json") expected.push_back(root + "/" + name);
  // Then each folder below, depth first, in listing order.
  for (const auto& name : listed(root)) {
    if (name == "a") expected.push_back(root + "/a/deep/day.json");
    if (name == "b.json") expected.push_back(root + "/b.json/inner.json");
  }
  EXPECT_EQ(found, expected);
}

TEST(JsonSearchTest, NothingForAMissingFolderOrOneWithoutJson) {
  TempDir dir;
  write_file(dir / "readme.txt", "");
  EXPECT_TRUE(find_json_files(dir / "missing").empty());
  EXPECT_TRUE(find_json_files(dir.path().string()).empty());
}

TEST(JsonSearchTest, ResultsJoinTheFolderTextAsGiven) {
  TempDir dir;
  write_file(dir / "x.json", "{}");
  EXPECT_EQ(find_json_files(dir.path().string() + "/"), std::vector<std::string>{dir / "x.json"});
  const auto start = fs::current_path();
  fs::current_path(dir.path());
  const auto relative = find_json_files(".");
  fs::current_path(start);
  EXPECT_EQ(relative, std::vector<std::string>{"./x.json"});
}

TEST(JsonSearchTest, ALinkBackUpTheTreeIsSearchedOnce) {
  TempDir dir;
  const auto root = dir.path().string();
  fs::create_directories(root + "/sub");
  write_file(root + "/sub/x.json", "{}");
  fs::create_directory_symlink(root, root + "/sub/loop");
  EXPECT_EQ(find_json_files(root), std::vector<std::string>{root + "/sub/x.json"});
}

}  // namespace
}  // namespace pc::gui
