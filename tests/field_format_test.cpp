#include "fileset/field_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "fileset/output_files.h"
#include "json/json_value.h"

namespace pc {
namespace {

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
TEST_P(FixStringTest, QuotesOnlyWhatWouldBreakARecord) {
  EXPECT_EQ(fix_string(json(GetParam().input)), GetParam().expected) << GetParam().input;
}
INSTANTIATE_TEST_SUITE_P(Cases, FixStringTest,
                         ::testing::Values(TextCase{R"("a;b")", "\"a;b\""}, TextCase{R"("a;\nb")", "\"a;;b\""},
                                           TextCase{R"("a\nb")", "\"a;b\""}, TextCase{R"("a\rb")", "\"a\rb\""},
                                           TextCase{R"("x\"y;z")", "\"x\"\"y;z\""}, TextCase{R"("x\"y")", "x\"y"},
                                           TextCase{"12", "12"}, TextCase{R"("")", ""}, TextCase{"null", "None"},
                                           TextCase{"1.50", "1.5"}, TextCase{R"({"a": "b;c"})", "\"{'a': 'b;c'}\""}));

struct AmountCase {
  const char* input;  // JSON
  int decimals;
  const char* expected;
};

inline std::ostream& operator<<(std::ostream& os, const AmountCase& c) { return os << c.input; }

class FormatFloatTest : public ::testing::TestWithParam<AmountCase> {};
TEST_P(FormatFloatTest, WritesTheGermanAmountForm) {
  EXPECT_EQ(format_float(json(GetParam().input), GetParam().decimals), GetParam().expected) << GetParam().input;
}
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
        AmountCase{"123456789012345678901234567890", 2, "123.456.789.012.345.677.877.719.597.056,00"}));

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

class FormatBoolTest : public ::testing::TestWithParam<TextCase> {};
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
  EXPECT_DOUBLE_EQ(convert_and_sum({"nan", "1,00"}), 1.0);
  EXPECT_THROW(convert_and_sum({"x"}), FieldError);
}

TEST(Record, EveryFieldPassesTheQuotingGuard) {
  // An amount given as a text that is not a number, or a flag with a line
  // feed, is written as it is; it must still not break the record.
  Record r(OutFile::transactions_vat, "K1;2026-01-01;1");
  r.amount(json(R"("1;5")"), 2).flag(json(R"("ja\nnein")")).text(json(R"("")")).amount(json("2.5"), 2);
  EXPECT_EQ(r.line(), "K1;2026-01-01;1;\"1;5\";\"ja;nein\";;2,50");
}

TEST(Record, EmptyLastFieldEndsWithTheSeparator) {
  Record r(OutFile::allocation_groups, "a;b;c");
  r.text(json(R"("")"));
  EXPECT_EQ(r.line(), "a;b;c;");
}

}  // namespace
}  // namespace pc
