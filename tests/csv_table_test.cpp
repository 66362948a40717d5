/*
 * Checks that the CSV reader gives back what the two writers put down, the conversion's fix_string
 * and the subsetting's append_csv_cell. Records are written by small helpers, drained through
 * CsvReader and compared cell by cell. Further tests cover line counting across quoted breaks,
 * rows whose width differs from the header, and the UTF-8 check.
 */
#include "fileset/csv_table.h"

#include <gtest/gtest.h>

#include <ostream>

#include "fileset/field_format.h"
#include "json/text_form.h"

namespace pc {
namespace {

// The reader refills the same vector on every call, so each record is copied out before the next
// one is read.
std::vector<std::vector<std::string>> read_all(std::string_view text) {
  CsvReader reader(text);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> cells;
  while (reader.next(cells)) records.push_back(cells);
  return records;
}

// The conversion's way of writing a record: every cell through fix_string.
std::string written_by_conversion(const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ";";
    line += fix_string(std::string_view(values[i]));
  }
  return line + "\r\n";
}

// append_csv_cell extends the line in place. The separator goes before every cell but the first,
// so a record of three cells has two separators even when the last cell is empty.
std::string written_by_subsetting(const std::vector<std::string>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ";";
    append_csv_cell(line, values[i]);
  }
  return line + "\r\n";
}

struct RoundTripCase {
  const char* name;
  // Differs from the cells read back in one case only: the conversion turns a line feed into a
  // semicolon, so "a\nb" returns as "a;b".
  std::vector<std::string> values;  // what a record holds
  std::vector<std::string> read;    // what reading the conversion's line gives
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Whatever the conversion writes reads back as the cells it meant, and
// whatever the subsetting writes reads back unchanged, so a subset of a subset
// is the same as the subset.
TEST_P(RoundTrip, ReadsBackWhatEitherWriterWrote) {
  const auto& c = GetParam();
  // The record follows a header line, so it is read as the second record, at index 1.
  auto from_conversion = read_all("K;D;1\r\n" + written_by_conversion(c.values));
  ASSERT_EQ(from_conversion.size(), 2u);
  EXPECT_EQ(from_conversion[1], c.read) << written_by_conversion(c.values);

  // Starts from the cells as read, not from the original values, because a subset is made from
  // files that were already converted.
  auto from_subsetting = read_all(written_by_subsetting(c.read));
  ASSERT_EQ(from_subsetting.size(), 1u);
  EXPECT_EQ(from_subsetting[0], c.read) << written_by_subsetting(c.read);
}

// The hard cases are cells that begin with a quotation mark but are not quoted. With "Bio Brot
// left open ahead of a quoted a;b, a reader that took the first mark as an opening one would run
// on into the next cell.
INSTANTIATE_TEST_SUITE_P(
    Cells, RoundTrip,
    ::testing::Values(RoundTripCase{"plain", {"KASSE-01", "1.234,50", "0042"}, {"KASSE-01", "1.234,50", "0042"}},
                      RoundTripCase{"empty cells, also the last", {"", "x", ""}, {"", "x", ""}},
                      RoundTripCase{"semicolon", {"a;b", "c"}, {"a;b", "c"}},
                      RoundTripCase{"line feed becomes a semicolon", {"a\nb", "c"}, {"a;b", "c"}},
                      RoundTripCase{"carriage return stays", {"a\rb", "c"}, {"a\rb", "c"}},
                      RoundTripCase{"quote and semicolon", {"x\"y;z", "c"}, {"x\"y;z", "c"}},
                      RoundTripCase{"bare text beginning with a quote", {"\"Bio\" Brot", "c"}, {"\"Bio\" Brot", "c"}},
                      RoundTripCase{"bare text that looks quoted", {"\"hi\"", "\"\"", "c"}, {"\"hi\"", "\"\"", "c"}},
                      RoundTripCase{"bare text with a quote inside", {"say \"hi\"", "12\""}, {"say \"hi\"", "12\""}},
                      RoundTripCase{
                          "unclosed quote before a quoted cell", {"\"Bio Brot", "a;b"}, {"\"Bio Brot", "a;b"}},
                      RoundTripCase{"umlauts", {"Bäckerei Sonnenschein", "stück"}, {"Bäckerei Sonnenschein", "stück"}}),
    [](const auto& info) {
      std::string n;
      // Test names may hold only letters, digits and underscores, so "empty cells, also the last"
      // becomes empty_cells__also_the_last. The cast matters because isalnum is undefined for
      // negative char values.
      for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST(CsvReader, QuotedLineBreaksStayInTheCellAndLinesAreCountedAcrossThem) {
  std::string text = "A;B\r\n\"one\r\ntwo\";x\r\n\r\nlast;y";
  CsvReader reader(text);
  std::vector<std::string> cells;
  ASSERT_TRUE(reader.next(cells));
  EXPECT_EQ(reader.line(), 1u);
  ASSERT_TRUE(reader.next(cells));
  EXPECT_EQ(cells, (std::vector<std::string>{"one\r\ntwo", "x"}));
  EXPECT_EQ(reader.line(), 2u);
  ASSERT_TRUE(reader.next(cells)) << "an empty line is skipped, a last line without line end is read";
  EXPECT_EQ(cells, (std::vector<std::string>{"last", "y"}));
  EXPECT_EQ(reader.line(), 5u);
  EXPECT_FALSE(reader.next(cells));
}

TEST(CsvTable, ARowWithAnotherNumberOfCellsIsNamed) {
  std::string text = "A;B;C\r\n1;2;3\r\n1;2\r\n";
  CsvTable table(text);
  std::vector<std::string> cells;
  ASSERT_TRUE(table.next_row(cells));
  try {
    table.next_row(cells);
    FAIL() << "a short row must not pass";
  } catch (const CsvError& e) {
    EXPECT_STREQ(e.what(), "line 3 has 2 cells, the header has 3");
  }
  EXPECT_THROW(CsvTable(""), CsvError);
}

TEST(Utf8, TellsWellFormedFromBrokenText) {
  EXPECT_TRUE(is_valid_utf8("Bäckerei € 𝄞"));
  // In order: a Latin-1 letter, a sequence cut off after its first byte, an overlong form of a
  // slash, an encoded surrogate, and a value just above the Unicode limit U+10FFFF.
  for (const char* broken : {"B\xE4"
                             "ckerei",
                             "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(is_valid_utf8(broken)) << broken;
}

}  // namespace
}  // namespace pc
