// The platform floor promises the same answers on every system: a link is
// never followed where the tool refuses links, a new name never replaces
// anything, a held lock is seen by a second opening, a rename replaces what
// is there. These run on Linux here and on Windows under wine, so a
// difference between the two implementations shows up as a failing case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support.h"

namespace pc::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void write(const std::string& path, const std::string& text) {
  File file = open_writing(path, Create::truncate);
  ASSERT_TRUE(file.is_open()) << path;
  ASSERT_EQ(file.write_all(text.data(), text.size()), 0);
  ASSERT_EQ(file.close(), 0);
}

std::string read_all(const std::string& path) {
  File file = open_reading(path);
  std::string text;
  char buffer[7];
  for (long long n; (n = file.read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// A link where one can be made; some systems refuse them to plain users.
bool make_link(const std::string& target, const std::string& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
}

TEST(PlatformFiles, KindsOfNames) {
  TempDir dir;
  write(dir / "file", "x");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(kind_of_name(dir / "file"), Kind::file);
  EXPECT_EQ(kind_of_name(dir / "folder"), Kind::folder);
  EXPECT_EQ(kind_of_name(dir / "none"), Kind::missing);
  EXPECT_EQ(kind_of_target(dir / "none"), Kind::missing);
  if (!make_link(dir / "file", dir / "link")) GTEST_SKIP() << "no links here";
  EXPECT_EQ(kind_of_name(dir / "link"), Kind::link);
  EXPECT_EQ(kind_of_target(dir / "link"), Kind::file);
}

TEST(PlatformFiles, LinksAreNeverOpenedThrough) {
  TempDir dir;
  write(dir / "target", "keep");
  if (!make_link(dir / "target", dir / "link")) GTEST_SKIP() << "no links here";
  struct Case {
    const char* name;
    Create how;
  };
  for (const Case& c :
       {Case{"truncate", Create::truncate}, Case{"append", Create::append}, Case{"keep", Create::keep}}) {
    errno = 0;
    EXPECT_FALSE(open_writing(dir / "link", c.how).is_open()) << c.name;
    EXPECT_EQ(errno, ELOOP) << c.name;
  }
  errno = 0;
  EXPECT_FALSE(open_writing(dir / "link", Create::exclusive).is_open());
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_FALSE(open_reading(dir / "link").is_open());
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(open_reading_followed(dir / "link").is_open());
  EXPECT_EQ(read_all(dir / "target"), "keep");
  // Removing the link leaves what it led to.
  EXPECT_EQ(remove_name(dir / "link"), 0);
  EXPECT_EQ(read_all(dir / "target"), "keep");
}

TEST(PlatformFiles, WritingModes) {
  TempDir dir;
  const std::string path = dir / "f";
  write(path, "first");
  EXPECT_EQ(read_all(path), "first");
  {
    File file = open_writing(path, Create::append);
    ASSERT_TRUE(file.is_open());
    ASSERT_EQ(file.write_all("+more", 5), 0);
  }
  EXPECT_EQ(read_all(path), "first+more");
  write(path, "new");
  EXPECT_EQ(read_all(path), "new");
  errno = 0;
  EXPECT_FALSE(open_writing(path, Create::exclusive).is_open());
  EXPECT_EQ(errno, EEXIST);
  {
    File file = open_writing(path, Create::truncate);
    ASSERT_EQ(file.write_all("abcdef", 6), 0);
    ASSERT_EQ(file.truncate_at(2), 0);
    ASSERT_EQ(file.write_all("Z", 1), 0);
    ASSERT_EQ(file.sync(), 0);
  }
  EXPECT_EQ(read_all(path), "abZ");
  // Bytes go as they are: no line end is turned into another.
  write(path, "a\nb\r\n");
  EXPECT_EQ(read_all(path), "a\nb\r\n");
}

TEST(PlatformFiles, ReadAtLeavesThePositionAlone) {
  TempDir dir;
  write(dir / "f", "0123456789");
  File file = open_reading(dir / "f");
  char two[2];
  ASSERT_EQ(file.read(two, 2), 2);
  char at[3];
  ASSERT_EQ(file.read_at(at, 3, 6), 3);
  EXPECT_EQ(std::string(at, 3), "678");
  ASSERT_EQ(file.read(two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "23");
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.kind(), Kind::file);
}

TEST(PlatformFiles, AHeldLockIsSeenByASecondOpening) {
  TempDir dir;
  const std::string path = dir / ".lock";
  File first = open_writing(path, Create::keep);
  File second = open_writing(path, Create::keep);
  ASSERT_TRUE(first.is_open() && second.is_open());
  EXPECT_EQ(first.try_lock(), 0);
  EXPECT_EQ(second.try_lock(), EWOULDBLOCK);
  first.close();
  EXPECT_EQ(second.try_lock(), 0);
}

TEST(PlatformFiles, ReplacingANameAndListingAFolder) {
  TempDir dir;
  write(dir / "new", "new");
  write(dir / "old", "old");
  EXPECT_EQ(replace_name(dir / "new", dir / "old"), 0);
  EXPECT_EQ(read_all(dir / "old"), "new");
  EXPECT_EQ(kind_of_name(dir / "new"), Kind::missing);
  EXPECT_EQ(remove_name(dir / "new"), ENOENT);

  write(dir / "Größe März.txt", "ü");
  std::vector<std::string> names;
  ASSERT_TRUE(list_folder(dir.path().string(), names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Größe März.txt", "old"}));
  names.clear();
  ASSERT_TRUE(list_folder(dir.path().string(), names, 1));
  EXPECT_EQ(names.size(), 2u) << "one more than the limit, and no further";
  names.clear();
  errno = 0;
  EXPECT_FALSE(list_folder(dir / "none", names));
  EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFiles, RandomBytesDiffer) {
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(random_bytes(a, sizeof a));
  ASSERT_TRUE(random_bytes(b, sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 16), std::string(reinterpret_cast<char*>(b), 16));
}

}  // namespace
}  // namespace pc::platform
