// Archives built to deceive or to swell, handed to the reader of the
// receiver's check: what is two archives at once, what is cut short or
// carries bytes beyond its end is not read at all; an entry whose bytes do
// not match its CRC is named; an archive that would unpack to gigabytes is
// refused from what it declares, before it is unpacked.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "after_run/medium/medium_archive.h"
#include "archive_support.h"
#include "test_support.h"

namespace pc {
namespace {

using test::RawEntry;
using test::read_file;
using test::TempDir;
using test::write_file;

// Bytes no compressor shrinks, so that deflate stores them as they are.
std::string scattered(std::size_t size) {
  // The top byte of each state is taken, since the low bits of such a generator repeat after short
  // periods. The fixed start value gives the same bytes on each call, which the CRC test needs to
  // find a piece of them again in the finished zip.
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (auto& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// data.bin keeps its 4000 bytes when deflated, so a cut at byte 600 falls far short of the
// directory at the end. The file stays in `dir` as made.zip, apart from the m.zip the tests write.
std::string small_zip(const TempDir& dir) {
  const std::string path = dir / "made.zip";
  test::write_raw_archive(path, {{RawEntry::file, "lines.csv", "Z_KASSE_ID;Z_NR\r\nK1;1\r\n", ""},
                                 {RawEntry::file, "data.bin", scattered(4000), ""}});
  return read_file(path);
}

// Uses another file name than small_zip, so `small_tar(d) + small_zip(d)` gives the same bytes
// whichever operand is evaluated first.
std::string small_tar(const TempDir& dir) {
  const std::string path = dir / "made.tar";
  test::write_raw_archive(path, {{RawEntry::file, "lines.csv", "Z_KASSE_ID;Z_NR\r\nK1;1\r\n", ""}});
  return read_file(path);
}

void put_u16(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xff);
}
// Low byte first, as zip stores its fields: 0x04034b50 becomes 50 4b 03 04, "PK\3\4". The string
// must already be long enough, for nothing is appended.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// A zip whose first entry's long name holds, where a tar header keeps its
// checksum, the checksum of the first 512 bytes: the same bytes are a tar
// header too.
std::string zip_that_is_also_a_tar(const TempDir& dir) {
  const std::string placeholder(8, ' ');
  // A zip's local header takes 30 bytes before the name, so the placeholder begins at 30 + 118 =
  // 148, the offset of the checksum in a tar header. A longer or shorter run of 'a' would move it
  // off that field.
  const std::string name = std::string(118, 'a') + placeholder + std::string(10, 'b') + ".csv";
  const std::string path = dir / "both.zip";
  test::write_raw_archive(path,
                          {{RawEntry::file, name, "K1;1\r\n", ""}, {RawEntry::file, "data.bin", scattered(600), ""}});
  std::string bytes = read_file(path);
  unsigned long sum = 0;
  // A tar checksum counts its own eight bytes, 148 to 155, as spaces and takes the others as
  // unsigned; without the cast, bytes from 0x80 up could be added as negative numbers.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(bytes[i]);
  char field[9];
  // Six octal digits are enough: 512 * 255 = 130560 is 377000 in octal. Two spaces fill the eight
  // bytes, and the ninth of `field` takes the closing null.
  std::snprintf(field, sizeof field, "%06lo  ", sum);
  std::string patched = name;
  patched.replace(118, 8, field, 8);
  // The name keeps its length, so no offset in the zip moves, and its copies in the local header
  // and the central directory change alike. An entry's CRC covers its data, not its name.
  test::replace_all(bytes, name, patched);
  return bytes;
}

struct FramingCase {
  const char* name;
  // Counts towards the result: the same tar followed by a zip is refused with one reason as m.tar
  // and with another as m.zip.
  const char* file;
  std::string (*make)(const TempDir&);
  const char* why;  // in the message after "Cannot read <file>: "
};

std::ostream& operator<<(std::ostream& os, const FramingCase& c) { return os << c.name; }

const FramingCase kFramingCases[] = {
    {"ZipThatIsAlsoATar", "m.zip", zip_that_is_also_a_tar, "its bytes read as a zip and as a tar archive"},
    {"TarWithAZipAfterIt", "m.tar", [](const TempDir& d) { return small_tar(d) + small_zip(d); },
     "its bytes read as a tar and as a zip archive"},
    {"ZipAfterATar", "m.zip", [](const TempDir& d) { return small_tar(d) + small_zip(d); },
     "the zip archive does not start with its first entry"},
    {"ZipWithDataAfterItsEnd", "m.zip", [](const TempDir& d) { return small_zip(d) + "trailing"; },
     "the zip archive has no end record closing it"},
    {"ZipCutInsideEntryData", "m.zip", [](const TempDir& d) { return small_zip(d).substr(0, 600); },
     "the zip archive has no end record closing it"},
    {"ZipCutInsideTheCentralDirectory", "m.zip",
     [](const TempDir& d) {
       const std::string zip = small_zip(d);
       return zip.substr(0, zip.rfind(std::string("PK\1\2", 4)) + 20);
     },
     "the zip archive has no end record closing it"},
    {"ZipWithoutItsEndRecord", "m.zip",
     [](const TempDir& d) {
       const std::string zip = small_zip(d);
       // An end record without a comment is 22 bytes long, so just this record goes and the
       // directory before it stays whole.
       return zip.substr(0, zip.size() - 22);
     },
     "the zip archive has no end record closing it"},
    {"TarWithDataAfterItsEnd", "m.tar", [](const TempDir& d) { return small_tar(d) + "hidden"; },
     "data after the end of the tar archive"},
    {"NeitherArchive", "m.zip", [](const TempDir&) { return std::string("no archive\n"); },
     "the zip archive does not start with its first entry"},
};

class ArchiveFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(ArchiveFramingTest, IsNotReadAtAll) {
  const FramingCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / c.file;
  write_file(path, c.make(dir));
  try {
    read_archive(path);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    const std::string expected = "Cannot read " + path + ": " + c.why;
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, ArchiveFramingTest, ::testing::ValuesIn(kFramingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart to the cases above: the same two builders, unaltered, are read, so the refusals
// there come from what each case changed.
TEST(ArchiveFramingTest, WellFormedArchivesAreRead) {
  TempDir dir;
  write_file(dir / "m.zip", small_zip(dir));
  write_file(dir / "m.tar", small_tar(dir));
  EXPECT_EQ(read_archive(dir / "m.zip").files.size(), 2u);
  EXPECT_EQ(read_archive(dir / "m.tar").files.size(), 1u);
  EXPECT_EQ(read_archive_entry(dir / "m.zip", "lines.csv"), "Z_KASSE_ID;Z_NR\r\nK1;1\r\n");
}

TEST(ArchiveEntryTest, AnEntryWhoseBytesDoNotMatchItsCrcIsNamedNotRead) {
  TempDir dir;
  std::string zip = small_zip(dir);
  const std::string stored = scattered(4000).substr(1000, 64);
  const auto at = zip.find(stored);
  // Without this stop, npos + 10 would wrap round to 9 and the change would hit the first local
  // header instead of the data.
  ASSERT_NE(at, std::string::npos) << "deflate keeps scattered bytes as they are";
  // An XOR with a non-zero value changes the byte whatever it was. The length stays, so the
  // framing still holds and only the CRC of data.bin can tell.
  zip[at + 10] = static_cast<char>(zip[at + 10] ^ 0x55);
  write_file(dir / "m.zip", zip);
  const ArchiveFiles read = read_archive(dir / "m.zip");
  EXPECT_EQ(read.refused, (std::vector<std::pair<std::string, RefusedEntry>>{{"data.bin", RefusedEntry::unreadable}}));
  EXPECT_EQ(read.files.count("lines.csv"), 1u);
  EXPECT_THROW(read_archive_entry(dir / "m.zip", "data.bin"), CsvError);
}

// A zip of one entry of `gib` GiB of zeros, deflated in a few megabytes:
// one mebibyte deflated with a flush, repeated, then closed. The sizes it
// declares are `declared` (the true size when 0).
std::string zip_bomb(unsigned gib, std::uint32_t declared = 0) {
  const std::size_t chunk = 1 << 20;
  const std::string zeros(chunk, '\0');
  z_stream z{};
  // Negative window bits give raw deflate without the zlib header and trailer, as a zip entry
  // holds it. The zeroed z_stream selects zlib's own allocator.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // One call to deflate is enough, as a mebibyte of zeros shrinks to far less than the mebibyte of
  // output space. Z_FINISH gets no input and only closes the stream.
  auto deflated = [&](int flush) {
    std::string out(chunk, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(flush == Z_FINISH ? "" : zeros.data()));
    z.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(chunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const std::uint64_t chunks = std::uint64_t{gib} << 10;
  std::string data = deflated(Z_FULL_FLUSH);
  // A full flush ends on a byte boundary and resets the dictionary, so this piece refers to
  // nothing before it and can be appended again and again.
  const std::string repeated = deflated(Z_FULL_FLUSH);
  for (std::uint64_t i = 2; i < chunks; ++i) data += repeated;
  data += deflated(Z_FINISH);
  deflateEnd(&z);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(chunk));
  const uLong one = crc;
  for (std::uint64_t i = 1; i < chunks; ++i) crc = crc32_combine(crc, one, static_cast<z_off_t>(chunk));
  // The field has 32 bits: 3 GiB, 3221225472, fits, while 4 GiB would wrap to 0, so `gib` must
  // stay below 4 when no size is given.
  const std::uint32_t size = declared ? declared : static_cast<std::uint32_t>(chunks * chunk);

  const std::string name = "lines.csv";
  std::string local(30, '\0');
  put_u32(local, 0, 0x04034b50);
  put_u16(local, 4, 20);
  // Method 8 is deflate. The flags at offset 6 stay zero, so the CRC and sizes stand in this
  // header and not in a descriptor after the data.
  put_u16(local, 8, 8);
  put_u32(local, 14, static_cast<std::uint32_t>(crc));
  put_u32(local, 18, static_cast<std::uint32_t>(data.size()));
  put_u32(local, 22, size);
  put_u16(local, 26, static_cast<unsigned>(name.size()));
  std::string central(46, '\0');
  put_u32(central, 0, 0x02014b50);
  put_u16(central, 4, 20);
  put_u16(central, 6, 20);
  put_u16(central, 10, 8);
  put_u32(central, 16, static_cast<std::uint32_t>(crc));
  put_u32(central, 20, static_cast<std::uint32_t>(data.size()));
  put_u32(central, 24, size);
  put_u16(central, 28, static_cast<unsigned>(name.size()));
  std::string end(22, '\0');
  const std::size_t directory_at = local.size() + name.size() + data.size();
  put_u32(end, 0, 0x06054b50);
  put_u16(end, 8, 1);
  put_u16(end, 10, 1);
  put_u32(end, 12, static_cast<std::uint32_t>(central.size() + name.size()));
  put_u32(end, 16, static_cast<std::uint32_t>(directory_at));
  return local + name + data + central + name + end;
}

TEST(ArchiveBombTest, IsRefusedFromWhatItDeclaresBeforeAnythingIsUnpacked) {
  TempDir dir;
  const std::string bomb = zip_bomb(3);
  ASSERT_LT(bomb.size(), 8u << 20) << "a few megabytes";
  write_file(dir / "bomb.zip", bomb);
  try {
    read_archive(dir / "bomb.zip");
    ADD_FAILURE() << "read";
  } catch (const ArchiveRefused& e) {
    EXPECT_EQ(e.unpacked(), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("declares more than"), std::string::npos) << e.what();
  }
}

// Sizes that lie do not help: the entry is read no further than it says.
TEST(ArchiveBombTest, AnEntryThatUnpacksBeyondTheSizeItDeclaresIsNotRead) {
  TempDir dir;
  // About a gibibyte of zeros is declared as 1 MiB. The headers stay modest, so the archive is
  // opened and just the entry is refused.
  write_file(dir / "bomb.zip", zip_bomb(1, 1 << 20));
  const ArchiveFiles read = read_archive(dir / "bomb.zip");
  EXPECT_EQ(read.refused, (std::vector<std::pair<std::string, RefusedEntry>>{{"lines.csv", RefusedEntry::unreadable}}));
}

// The same bound from what is unpacked, where no size was declared: a small
// limit stands in for the gigabytes.
TEST(ArchiveBombTest, TheLimitsHoldWhileReading) {
  TempDir dir;
  test::write_raw_archive(dir / "m.tar", {{RawEntry::file, "a.csv", std::string(300000, 'x'), ""},
                                          {RawEntry::file, "b.csv", std::string(300000, 'y'), ""}});
  try {
    // Either entry fits by itself; together they come to 600000 bytes, so the limit must count
    // across entries and stop within the second.
    read_archive(dir / "m.tar", nullptr, {.max_bytes = 400000});
    ADD_FAILURE() << "read";
  } catch (const ArchiveRefused& e) {
    EXPECT_LE(e.unpacked(), 400000u) << e.what();
  }
  try {
    read_archive(dir / "m.tar", nullptr, {.max_entries = 1});
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("more than 1 entries"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace pc
