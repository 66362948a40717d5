/*
 * Checks rules that need no window: how a date becomes text, which texts count as whole numbers,
 * how the program's folder is cut from its path, and the values the shared variables take after a
 * reset. The first three run small tables of input and expected result through one function call
 * each.
 */
#include <gtest/gtest.h>

#include "after_run/subsetting/subsetting.h"
#include "date_text.h"
#include "shared_state.h"

namespace pc::gui {
namespace {

struct DateCase {
  int day;
  wxDateTime::Month month;
  int year;
  const char* text;
};

class DateTextTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTextTest, DayAndMonthWithLeadingZeroYearFourWide) {
  const auto& c = GetParam();
  // The time 13:05 is passed only to show that it leaves no trace in the text.
  EXPECT_EQ(date_text(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(c.day), c.month, c.year, 13, 5)), c.text);
}

// Day and month are filled with zeros, the year with spaces: 987 becomes " 987".
INSTANTIATE_TEST_SUITE_P(Dates, DateTextTest,
                         ::testing::Values(DateCase{1, wxDateTime::Feb, 2000, "01/02/2000"},
                                           DateCase{3, wxDateTime::Mar, 2000, "03/03/2000"},
                                           DateCase{31, wxDateTime::Dec, 2026, "31/12/2026"},
                                           DateCase{9, wxDateTime::Jan, 987, "09/01/ 987"}));

struct NumberCase {
  const char* text;
  bool whole;
};

// The rule by which the subset panel accepts Z-number bounds.
class WholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, DecimalIntegerWithSignAndSurroundingSpace) {
  EXPECT_EQ(read_whole_number(GetParam().text).has_value(), GetParam().whole) << '"' << GetParam().text << '"';
}

// The limits are those of a signed 64-bit number: -9223372036854775808 is the lowest and passes,
// 9223372036854775808 is one above the highest and fails. One sign may stand directly before the
// digits.
INSTANTIATE_TEST_SUITE_P(Texts, WholeNumberTest,
                         ::testing::Values(NumberCase{"12", true}, NumberCase{" -3 ", true}, NumberCase{"+0007", true},
                                           NumberCase{"\t42\n", true}, NumberCase{"-9223372036854775808", true},
                                           NumberCase{"9223372036854775808", false}, NumberCase{"+-3", false},
                                           NumberCase{"", false}, NumberCase{"   ", false}, NumberCase{"5.5", false},
                                           NumberCase{"1e3", false}, NumberCase{"- 3", false}, NumberCase{"+", false},
                                           NumberCase{"12a", false}, NumberCase{"1 2", false},
                                           NumberCase{"0x10", false}));

struct ProgramPathCase {
  const char* path;
  const char* directory;
};

class ProgramDirectoryTest : public ::testing::TestWithParam<ProgramPathCase> {};

TEST_P(ProgramDirectoryTest, DirectoryPartAsTyped) {
  EXPECT_EQ(program_directory(GetParam().path), GetParam().directory);
}

// The path is cut, not resolved: "./parser_gui" gives ".". A bare name gives "." as well, and a
// program in the root folder keeps "/".
INSTANTIATE_TEST_SUITE_P(Paths, ProgramDirectoryTest,
                         ::testing::Values(ProgramPathCase{"parser_gui", "."}, ProgramPathCase{"./parser_gui", "."},
                                           ProgramPathCase{"build/gui/parser_gui", "build/gui"},
                                           ProgramPathCase{"/usr/bin/parser_gui", "/usr/bin"},
                                           ProgramPathCase{"/parser_gui", "/"}));

TEST(SharedStateTest, InitialValues) {
  // The variables are shared by the whole program, so values left by an earlier test have to go
  // first.
  reset_shared_state();
  EXPECT_EQ(version, "1.2.9");
  EXPECT_EQ(language_selection, "DE");
  EXPECT_FALSE(lan_selection.has_value());
  EXPECT_FALSE(button_pressed);
  EXPECT_FALSE(to_close);
  EXPECT_EQ(selection_multi, "Single Json");
  EXPECT_TRUE(selection.empty());
  EXPECT_EQ(box3, "ZNR");
  EXPECT_EQ(date_text(date3), "01/02/2000");
  EXPECT_EQ(date3.GetHour(), 0);
  EXPECT_EQ(date_text(date4), date_text(wxDateTime::Now()));
}

}  // namespace
}  // namespace pc::gui
