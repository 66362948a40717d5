/*
 * Pins down, by exact text, how JSON values become the cells of a CSV row. A typical case parses a
 * JSON text with json(), passes the value through one formatting function and compares the whole
 * result: amounts in the grouped German form or the plain strict one, truth words, defaults, and
 * texts quoted where they would break a record. The way back, from a German amount to a double, is
 * covered as well. The Record tests then chain these steps behind a closing key and look at the
 * finished line, its width and the cell ends it keeps.
 */
#include "fileset/field_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

#include "fileset/csv_table.h"
#include "fileset/output_files.h"
#include "json/json_value.h"
#include "test_support.h"

namespace pc {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// The parsed documents stay in a static list until the program ends, so a Value returned here can
// still be used when its Document would otherwise have been released.
Value json(const std::string& text) {
  static std::vector<std::shared_ptr<const Document>> keep;
  keep.push_back(Document::parse(text));
  return keep.back()->root();
}

struct TextCase {
  const char* input;  // JSON
  const char* expected;
};

inline std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.input; }

class FixStringTest : public ::testing::TestWithParam<TextCase> {};
// A line feed is turned into a semicolon, which then calls for quotes itself. A carriage return is
// kept but quoted too. Quotes inside are doubled only when the cell gets quoted: x"y stays bare,
// while x"y;z becomes "x""y;z".
TEST_P(FixStringTest, QuotesOnlyWhatWouldBreakARecord) {
  EXPECT_EQ(fix_string(json(GetParam().input)), GetParam().expected) << GetParam().input;
}
// Values that are no text take the form Python's str() would give them before the quoting is
// decided: null is None, 1.50 is 1.5, and an object shows its strings in single quotes.
INSTANTIATE_TEST_SUITE_P(Cases, FixStringTest,
                         ::testing::Values(TextCase{R"("a;b")", "\"a;b\""}, TextCase{R"("a;\nb")", "\"a;;b\""},
                                           TextCase{R"("a\nb")", "\"a;b\""}, TextCase{R"("a\rb")", "\"a\rb\""},
                                           TextCase{R"("x\"y;z")", "\"x\"\"y;z\""}, TextCase{R"("x\"y")", "x\"y"},
                                           TextCase{"12", "12"}, TextCase{R"("")", ""}, TextCase{"null", "None"},
                                           TextCase{"1.50", "1.5"}, TextCase{R"({"a": "b;c"})", "\"{'a': 'b;c'}\""},
                                           // A leading quote would open a quoted cell for any CSV reader.
                                           TextCase{R"("\"Bio\" Brot")", "\"\"\"Bio\"\" Brot\""},
                                           TextCase{R"("\"")", "\"\"\"\""}, TextCase{R"("\"a\nb")", "\"\"\"a;b\""}));

// A text that begins with a double quote reads back as it was, by the
// project's own reader and by Python's csv module.
TEST(FixString, ALeadingQuoteReadsBackAsGiven) {
  const std::vector<std::string> texts{"\"Bio\" Brot", "\"", "\"\"", "\"x;y", "a\"b", "\"Bio\""};
  std::string row = "K";
  for (const auto& t : texts) row += ";" + fix_string(std::string_view(t));
  std::vector<std::string> expected{"K"};
  expected.insert(expected.end(), texts.begin(), texts.end());
  const std::string text = row + "\r\n";
  CsvReader reader(text);
  std::vector<std::string> cells;
  ASSERT_TRUE(reader.next(cells));
  EXPECT_EQ(cells, expected) << row;
  // The skip ends the test here, after the project's own reader has been checked; only the
  // comparison with Python falls away.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  TempDir dir;
  write_file(dir / "row.csv", row + "\r\n");
  write_file(dir / "read.py",
             "import csv, sys\n"
             "row = next(csv.reader(open(sys.argv[1], newline=''), delimiter=';'))\n"
             "sys.stdout.write('\\n'.join(row))\n");
  const std::string out = dir / "out.txt";
  ASSERT_EQ(std::system(("python3 '" + (dir / "read.py") + "' '" + (dir / "row.csv") + "' > '" + out + "'").c_str()),
            0);
  std::string joined;
  // The line feed is left out while joined is still empty, which works because the first cell is
  // "K"; an empty first cell would lose its separator.
  for (const auto& e : expected) joined += (joined.empty() ? "" : "\n") + e;
  EXPECT_EQ(read_file(out), joined);
}

struct AmountCase {
  const char* input;  // JSON
  int decimals;
  const char* expected;
};

inline std::ostream& operator<<(std::ostream& os, const AmountCase& c) { return os << c.input; }

class FormatFloatTest : public ::testing::TestWithParam<AmountCase> {};
// An ordinary number is rounded from the exact value of its double, so 2.675, which lies just
// below the half, gives 2,67, and the true tie 0.125 goes to the even 0,12. The minus survives
// even at zero: -0.001 and -0.0 give -0,00, while the integer -0 gives 0,00.
TEST_P(FormatFloatTest, WritesTheGermanAmountForm) {
  EXPECT_EQ(format_float(json(GetParam().input), GetParam().decimals), GetParam().expected) << GetParam().input;
}
// A text is formatted only if it reads as a number with a decimal point: " -12.5e1 " becomes
// -125,00, but "12,50", "abc" and "1e" come back unchanged. Among the long numbers,
// 12345678901234567.5 goes up to an 8 at the end, since 7 is odd; a double of that size could not
// hold the half at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFloatTest,
    ::testing::Values(
        AmountCase{"1234.5", 2, "1.234,50"}, AmountCase{"-1234.5", 2, "-1.234,50"}, AmountCase{"19", 2, "19,00"},
        AmountCase{"2.5", 2, "2,50"}, AmountCase{"0.125", 2, "0,12"}, AmountCase{"0.375", 2, "0,38"},
        AmountCase{"2.675", 2, "2,67"}, AmountCase{"1.005", 2, "1,00"}, AmountCase{"-0.001", 2, "-0,00"},
        AmountCase{"-0.0", 2, "-0,00"}, AmountCase{"-0", 2, "0,00"}, AmountCase{"true", 2, "1,00"},
        AmountCase{"false", 2, "0,00"}, AmountCase{R"("12.5")", 2, "12,50"}, AmountCase{R"(" -12.5e1 ")", 2, "-125,00"},
        AmountCase{R"(".5")", 2, "0,50"}, AmountCase{R"("")", 2, ""}, AmountCase{R"("12,50")", 2, "12,50"},
        AmountCase{R"("abc")", 2, "abc"}, AmountCase{R"("1.234,50")", 2, "1.234,50"}, AmountCase{R"("1e")", 2, "1e"},
        AmountCase{R"("NaN")", 2, "nan"}, AmountCase{R"("-Infinity")", 2, "-inf"}, AmountCase{"1.0", 3, "1,000"},
        AmountCase{"1e16", 2, "10.000.000.000.000.000,00"}, AmountCase{"999999.995", 2, "999.999,99"},
        AmountCase{"100", 2, "100,00"}, AmountCase{"1000", 2, "1.000,00"}, AmountCase{"-100000", 2, "-100.000,00"},
        // More digits than a double keeps: rounded from the text, ties to even.
        AmountCase{"123456789012345678901234567890", 2, "123.456.789.012.345.678.901.234.567.890,00"},
        AmountCase{"-123456789012345678901234567890.125", 2, "-123.456.789.012.345.678.901.234.567.890,12"},
        AmountCase{"12345678901234567.5", 0, "12.345.678.901.234.568"},
        AmountCase{"9999999999999999.995", 2, "10.000.000.000.000.000,00"},
        AmountCase{"0.12345678901234567891", 3, "0,123"}, AmountCase{"1e23", 2, "100.000.000.000.000.000.000.000,00"},
        AmountCase{"1234567890123456789e-2", 2, "12.345.678.901.234.567,89"},
        AmountCase{R"(" 123456789012345678901234567890.5 ")", 2, "123.456.789.012.345.678.901.234.567.890,50"}));

// Null, lists, objects and an absent value throw instead of being passed through like a text. So
// does a whole number of 401 digits, which lies beyond a double's range of about 1.8e308.
TEST(FormatFloat, FailsOnValuesWithoutANumber) {
  for (const char* bad : {"null", "[]", "{}", "[1]"}) EXPECT_THROW(format_float(json(bad), 2), FieldError) << bad;
  EXPECT_THROW(format_float(Value{}, 2), FieldError);
  std::string huge = "1" + std::string(400, '0');
  EXPECT_THROW(format_float(json(huge), 2), FieldError);
}

TEST(FormatFloat, ComputedNumbers) {
  EXPECT_EQ(format_float(0.1 + 0.2, 2), "0,30");
  EXPECT_EQ(format_float(-1234567.891, 3), "-1.234.567,891");
  EXPECT_EQ(format_float(std::nan(""), 2), "nan");
}

// The strict profile's plain form: here `decimals` is the column's accuracy.
class FormatPlainTest : public ::testing::TestWithParam<AmountCase> {};
// At accuracy 5, zeros beyond the second decimal are dropped: 1.899 gives 1,899 and 1234.5 gives
// 1234,50. At accuracy 3 all three places are written, 2.5 as 2,500. A value that rounds to zero
// loses its minus, unlike in the German form: -0.001 gives 0,00.
TEST_P(FormatPlainTest, WritesNoGroupingAndTheDecimalsTheAccuracyAllows) {
  EXPECT_EQ(format_plain(json(GetParam().input), GetParam().decimals), GetParam().expected) << GetParam().input;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatPlainTest,
    ::testing::Values(AmountCase{"1234.5", 2, "1234,50"}, AmountCase{"-1234.5", 5, "-1234,50"},
                      AmountCase{"1.899", 5, "1,899"}, AmountCase{"1.899", 2, "1,90"},
                      AmountCase{"1.23456789", 5, "1,23457"}, AmountCase{"19", 2, "19,00"},
                      AmountCase{"2.5", 3, "2,500"}, AmountCase{"1", 3, "1,000"}, AmountCase{"0.0004", 3, "0,000"},
                      AmountCase{"-0.001", 2, "0,00"}, AmountCase{"-0.000001", 5, "0,00"},
                      AmountCase{"0.125", 2, "0,12"}, AmountCase{"7", 0, "7"},
                      AmountCase{"1e16", 2, "10000000000000000,00"}, AmountCase{R"("12.5")", 5, "12,50"},
                      AmountCase{R"("abc")", 2, "abc"}, AmountCase{R"("")", 2, ""}, AmountCase{"true", 2, "1,00"},
                      AmountCase{"-123456789012345678901234567890.125", 5, "-123456789012345678901234567890,125"},
                      AmountCase{"123456789012345678901234567890", 3, "123456789012345678901234567890,000"}));

// Fifteen significant digits are what a double is sure to keep; a sixteenth tips the answer.
// Leading and trailing zeros do not count, so a 1 followed by zeros has one such digit and
// 0.000123456789012345 has fifteen.
TEST(HoldsMoreThanADouble, CountsTheSignificantDigits) {
  EXPECT_FALSE(holds_more_than_a_double(json("123456789012345")));
  EXPECT_FALSE(holds_more_than_a_double(json("1000000000000000000000.00")));
  EXPECT_FALSE(holds_more_than_a_double(json("0.000123456789012345")));
  EXPECT_TRUE(holds_more_than_a_double(json("1234567890123456")));
  EXPECT_TRUE(holds_more_than_a_double(json(R"("123456789012345678901234567890")")));
  EXPECT_FALSE(holds_more_than_a_double(json("true")));
  EXPECT_FALSE(holds_more_than_a_double(json(R"("abc")")));
}

TEST(FormatPlain, FailsWhereTheGermanFormFails) {
  for (const char* bad : {"null", "[]", "{}"}) EXPECT_THROW(format_plain(json(bad), 2), FieldError) << bad;
  EXPECT_EQ(format_plain(0.1 + 0.2, 5), "0,30");
}

TEST(FormatAmount, ClassicIsTheGermanFormStrictThePlainOne) {
  EXPECT_EQ(format_amount(json("1234.5"), 2, Profile::classic, 5), "1.234,50");
  EXPECT_EQ(format_amount(json("1234.5"), 2, Profile::strict, 5), "1234,50");
}

class FormatBoolTest : public ::testing::TestWithParam<TextCase> {};
// Upper and lower case do not matter, and German and English words both count. A text it does not
// know, such as "ja", passes through unchanged.
TEST_P(FormatBoolTest, MapsTruthWordsToDigits) {
  EXPECT_EQ(format_bool(json(GetParam().input)), GetParam().expected) << GetParam().input;
}
INSTANTIATE_TEST_SUITE_P(Cases, FormatBoolTest,
                         ::testing::Values(TextCase{"true", "1"}, TextCase{R"("wahr")", "1"},
                                           TextCase{R"("TRUE")", "1"}, TextCase{"false", "0"},
                                           TextCase{R"("Falsch")", "0"}, TextCase{R"("unwahr")", "0"},
                                           TextCase{R"("ja")", "ja"}, TextCase{"null", "None"}, TextCase{"1", "1"},
                                           TextCase{"0", "0"}));

TEST(FormatBool, AbsentValueIsNone) { EXPECT_EQ(format_bool(Value{}), "None"); }

// An absent value stays absent, so the default fills blank texts but not missing fields. Two
// blanks and the number 0 are kept as real content.
TEST(RelaceByDefault, ReplacesOnlyEmptyAndOneBlank) {
  Value dflt = literal_text("KEINE");
  EXPECT_EQ(relace_by_default(json(R"(" ")"), dflt), dflt);
  EXPECT_EQ(relace_by_default(json(R"("")"), dflt), dflt);
  Value two = json(R"("  ")");
  EXPECT_EQ(relace_by_default(two, dflt), two);
  EXPECT_TRUE(relace_by_default(Value{}, dflt).is_absent());
  Value zero = json("0");
  EXPECT_EQ(relace_by_default(zero, dflt), zero);
}

// An empty text throws here, so a caller that may meet empty cells has to leave them out itself.
// The "nan" that format_float can write reads back as a NaN and does not throw.
TEST(Convert2Float, ReadsTheGermanAmountFormBack) {
  EXPECT_DOUBLE_EQ(convert2float("1.234,50"), 1234.5);
  EXPECT_DOUBLE_EQ(convert2float("-0,50"), -0.5);
  EXPECT_DOUBLE_EQ(convert2float("10.000.000,00"), 1e7);
  EXPECT_TRUE(std::isnan(convert2float("nan")));
  EXPECT_THROW(convert2float("abc"), FieldError);
  EXPECT_THROW(convert2float(""), FieldError);
}

TEST(ConvertAndSum, SkipsEmptyCells) {
  EXPECT_DOUBLE_EQ(convert_and_sum({"1,50", "2,25", ""}), 3.75);
  EXPECT_DOUBLE_EQ(convert_and_sum({}), 0.0);
  // A nan cell counts as nothing; added in, it would make the whole sum NaN.
  EXPECT_DOUBLE_EQ(convert_and_sum({"nan", "1,00"}), 1.0);
  EXPECT_THROW(convert_and_sum({"x"}), FieldError);
}

TEST(Record, EveryFieldPassesTheQuotingGuard) {
  // An amount given as a text that is not a number, or a flag with a line
  // feed, is written as it is; it must still not break the record.
  Record r(OutFile::transactions_vat, "K1;2026-01-01;1");
  r.amount(json(R"("1;5")"), 2).flag(json(R"("ja\nnein")")).text(json(R"("")")).amount(json("2.5"), 2);
  EXPECT_EQ(r.line(), "K1;2026-01-01;1;\"1;5\";\"ja;nein\";;2,50");
  // A value that is no text is written by its text form, guarded as well.
  r.text(json(R"({"a": "b;c"})")).text(json("-0")).text(json("null"));
  EXPECT_EQ(r.line(), "K1;2026-01-01;1;\"1;5\";\"ja;nein\";;2,50;\"{'a': 'b;c'}\";0;None");
  // Ten cells are the key's three and seven fields; the semicolons inside quotes do not count.
  EXPECT_EQ(r.width(), 10u);
}

// Strict differs from classic in two places: a line feed stays, inside quotes, instead of becoming
// a semicolon, and a double quote anywhere is enough to have the cell quoted.
TEST(Record, StrictKeepsLineFeedsAndQuotesWhatHoldsAQuote) {
  Record r(OutFile::transactions_vat, "K1;2026-01-01;1", Profile::strict);
  r.text(json(R"("a\nb")")).text(json(R"("x\"y")")).text(json(R"("1;5")")).amount(json("2.5"), 2);
  EXPECT_EQ(r.line(), "K1;2026-01-01;1;\"a\nb\";\"x\"\"y\";\"1;5\";2,50");
}

TEST(Record, StrictAmountsFollowTheAccuracyOfTheirColumn) {
  // lines.csv: MENGE has accuracy 3, STK_BR accuracy 5.
  Record r(OutFile::lines, "K;D;1", Profile::strict);
  // Strict finds the accuracy by the field's position, so the row must be filled up first: three
  // key columns and fourteen empty ones put MENGE eighteenth and STK_BR twenty-first. There 1.899
  // keeps three decimals although the call asks for two.
  for (int i = 0; i < 14; ++i) r.text(json(R"("")"));
  r.amount(json("2"), 3).amount(json("1"), 3).text(json(R"("")")).amount(json("1.899"), 2);
  EXPECT_TRUE(r.line().ends_with(";2,000;1,000;;1,899")) << r.line();
}

TEST(Record, EmptyLastFieldEndsWithTheSeparator) {
  Record r(OutFile::allocation_groups, "a;b;c");
  r.text(json(R"("")"));
  EXPECT_EQ(r.line(), "a;b;c;");
}

// The cross-check's tally takes a bare row's cells from the ends its
// builder kept instead of splitting the line: they must be the cells the
// line splits into at ";", the closing key's three included, whatever key
// came before (the builder keeps what it learnt of the last one).
struct KeptCellsCase {
  const char* name;
  const char* closing_key;
  Profile profile;
  std::size_t texts;   // plain text fields after the key
  const char* amount;  // JSON of a last amount field, or nullptr
  bool bare;           // expected
  std::size_t kept;    // expected kept_cells()
};

// One more cell than separators comes out, so an empty line is one empty cell. Quotes mean nothing
// here, which is why it is used on bare rows only. The views point into the line, which must
// outlive them.
std::vector<std::string_view> split_at_separators(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find(';', start);
    cells.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return cells;
    start = end + 1;
  }
}

TEST(Record, KeptCellsAreTheCellsTheLineSplitsInto) {
  // The order matters: a bare key right after a quoted one shows that nothing of the last key is
  // left over. The ends kept are the key's three plus the fields, 3 + 3 + 1 = 7 in the first case,
  // up to kKeptEnds; a key in quotes or without exactly three columns keeps none.
  const KeptCellsCase cases[] = {
      {"ClassicTextsAndAnAmount", "K1;2026-01-01;7", Profile::classic, 3, "1234.5", true, 7},
      {"StrictTextsAndAnAmount", "K1;2026-01-01;7", Profile::strict, 3, "2.5", true, 7},
      {"AnotherKeyAfterTheLast", "K2;2026-01-02;8", Profile::classic, 2, nullptr, true, 5},
      {"EmptyKeyColumns", ";;", Profile::classic, 1, "0", true, 5},
      {"EmptyFieldsOnly", "K;D;1", Profile::classic, 0, nullptr, true, 3},
      {"KeyOfFourColumns", "K;D;1;X", Profile::classic, 2, nullptr, true, 0},
      {"KeyOfTwoColumns", "K;D", Profile::classic, 2, nullptr, true, 0},
      {"KeyInQuotes", "\"K;1\";D;1", Profile::classic, 1, nullptr, false, 0},
      {"BareKeyAfterAQuotedOne", "K;D;1", Profile::classic, 1, nullptr, true, 4},
      {"AnAmountThatIsNoNumber", "K;D;1", Profile::classic, 1, "\"1;5\"", false, 5},
      {"WiderThanTheEndsKept", "K;D;1", Profile::classic, Record::kKeptEnds + 5, nullptr, true, Record::kKeptEnds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r(OutFile::lines, c.closing_key, c.profile);
    for (std::size_t i = 0; i < c.texts; ++i) {
      const std::string text = i % 2 ? "" : "t" + std::to_string(i);  // every other one empty
      r.text(text);
    }
    if (c.amount) r.amount(json(c.amount), 2);
    EXPECT_EQ(r.bare(), c.bare) << r.line();
    EXPECT_EQ(r.kept_cells(), c.kept) << r.line();
    if (!r.bare() || r.kept_cells() == 0) continue;  // the tally reads the line then
    const auto split = split_at_separators(r.line());
    // Has to stop the test on a difference, since split is indexed below by the record's own
    // count.
    ASSERT_EQ(split.size(), r.width()) << r.line();
    for (std::size_t i = 0; i < r.kept_cells(); ++i) EXPECT_EQ(r.cell(i), split[i]) << i;
  }
}

}  // namespace
}  // namespace pc
