// SHA256SUMS: the digests are SHA-256 (known values), the list is one that
// the sha256sum tool itself accepts, and reading a list takes what that tool
// takes and names every line it cannot.
#include "after_run/medium/checksums.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace pc {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(ChecksumsTest, DigestsAreSha256) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ChecksumsTest, AFileReadInPiecesHasTheDigestOfItsBytes) {
  TempDir dir;
  std::string bytes;
  // 7 and 256 share no factor, so the values run through all 256 bytes before repeating. Zero
  // bytes and line ends are among them, so a reader that stops at or converts them would give
  // another digest.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));  // several pieces, every byte
  write_file(dir / "big.csv", bytes);
  EXPECT_EQ(file_sha256_hex(dir / "big.csv"), sha256_hex(bytes));
  // Caught by hand because the message must name the path, which EXPECT_THROW alone would not
  // check.
  try {
    file_sha256_hex(dir / "missing.csv");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "missing.csv"), std::string::npos) << e.what();
  }
}

TEST(ChecksumsTest, TheWrittenListPassesSha256sumCheckAndFailsItAfterAChange) {
  TempDir dir;
  write_file(dir / "lines.csv", "Z_KASSE_ID;Z_NR\r\nK1;7\r\n");
  write_file(dir / "index.xml", "<DataSet/>\n");
  write_file(dir / "leer.csv", "");
  // The list keeps the order of the names given, and the empty file gets a line like the others.
  const std::string path = write_checksum_list(dir.path().string(), {"lines.csv", "index.xml", "leer.csv"});
  EXPECT_EQ(path, dir / "SHA256SUMS");
  EXPECT_EQ(read_file(path), sha256_hex("Z_KASSE_ID;Z_NR\r\nK1;7\r\n") + "  lines.csv\n" + sha256_hex("<DataSet/>\n") +
                                 "  index.xml\n" + sha256_hex("") + "  leer.csv\n");
  // The listed names are relative, so the tool has to run inside the folder. This needs a shell
  // and sha256sum on the machine.
  const std::string check = "cd '" + dir.path().string() + "' && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);
  // Changes a single digit and keeps the length, so only the digest can reveal it.
  write_file(dir / "lines.csv", "Z_KASSE_ID;Z_NR\r\nK1;8\r\n");
  EXPECT_NE(std::system(check.c_str()), 0);
}

// A failed digest must leave no list behind, not even a partial one.
TEST(ChecksumsTest, AListOverAMissingFileIsNotWritten) {
  TempDir dir;
  EXPECT_THROW(write_checksum_list(dir.path().string(), {"missing.csv"}), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "SHA256SUMS"));
}

TEST(ChecksumsTest, ReadingAListTakesTheFormsOfTheToolAndNamesTheOtherLines) {
  // A SHA-256 digest has 64 hex digits; the faulty lines below are built by departing from that.
  const std::string a(64, 'a');
  const std::string upper(64, 'B');
  const ChecksumList list = read_checksum_list(a + "  text.csv\n" +                        // 1
                                               a + " *binary.csv\n" +                      // 2
                                               upper + "  upper.csv\r\n" +                 // 3
                                               "\n" +                                      // 4: empty, passed over
                                               a + " single.csv\n" +                       // 5: one blank only
                                               a.substr(1) + "  short.csv\n" +             // 6
                                               a + "  \n" +                                // 7: no name
                                               std::string(63, 'a') + "g  nothex.csv\n" +  // 8
                                               a + "  name with  blanks.csv");             // 9, no final line feed
  std::vector<std::string> read;
  for (const auto& entry : list.entries)
    read.push_back(std::to_string(entry.line) + " " + entry.name + " " + entry.digest.substr(0, 2));
  EXPECT_EQ(read, (std::vector<std::string>{"1 text.csv aa", "2 binary.csv aa", "3 upper.csv bb",
                                            "9 name with  blanks.csv aa"}));
  // One blank instead of two, 63 digits, no name, and a "g" among the digits.
  EXPECT_EQ(list.unreadable_lines, (std::vector<std::size_t>{5, 6, 7, 8}));
}

}  // namespace
}  // namespace pc
