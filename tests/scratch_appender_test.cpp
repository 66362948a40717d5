#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "records/document_context.h"
#include "records/scratch_totals.h"
#include "test_support.h"

namespace pc {
namespace {

using namespace test;

Value number(const char* text) { return literal_number(text); }

std::string prefix_of(const TempDir& dir) { return dir.path().string() + "/"; }

DocumentContext closing(const char* cash, const char* full) {
  DocumentContext ctx;
  ctx.z_nr = number("1");
  ctx.cash_amount = number(cash);
  ctx.full_amount = number(full);
  return ctx;
}

// A figure of more digits than a double keeps would be added off in its
// last digits, and the verdict could call a difference a match: the file
// is named not checkable instead.
struct TotalsCase {
  const char* name;
  const char* text;
  const char* problem;  // empty: read, with these sums
  double total, parts;
};

class TotalsOfTextTest : public ::testing::TestWithParam<TotalsCase> {};

TEST_P(TotalsOfTextTest, SumsOrNamesWhyNot) {
  const auto& c = GetParam();
  const auto totals = scratch::totals_of_text(c.text, scratch::kFullFile);
  EXPECT_EQ(totals.problem, c.problem);
  if (*c.problem) return;
  EXPECT_DOUBLE_EQ(totals.total, c.total);
  EXPECT_DOUBLE_EQ(totals.parts, c.parts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TotalsOfTextTest,
    ::testing::Values(
        TotalsCase{"Plain", "10.5\n5\n5.5\n", "", 10.5, 10.5},
        TotalsCase{"FifteenDigits", "123456789012.345\n123456789012.345\n", "", 123456789012.345, 123456789012.345},
        TotalsCase{"LongTotal", "123456789012345678901234567890\n1\n",
                   "Zeile 1 von full_check.log hat mehr Stellen, als eine Summe genau rechnet: "
                   "\"123456789012345678901234567890\"",
                   0, 0},
        TotalsCase{
            "LongPart", "10\n0.1234567890123456789\n",
            "Zeile 2 von full_check.log hat mehr Stellen, als eine Summe genau rechnet: \"0.1234567890123456789\"", 0,
            0}),
    [](const auto& info) { return std::string(info.param.name); });

// The scratch totals files stay open between numbers; every line fed must be
// in the file when it is read back, and each closing must start afresh.
TEST(ScratchTotalsFiles, EveryLineFedIsInTheFileAfterAFlush) {
  TempDir dir;
  const std::string prefix = prefix_of(dir);
  scratch::RunTotals totals(prefix);
  totals.start(closing("100", "1234.5"));
  EXPECT_EQ(flushed(totals, prefix + scratch::kCashFile), "100\n");
  EXPECT_EQ(flushed(totals, prefix + scratch::kFullFile), "1234.5\n");

  totals.append_cash(number("2.50"));
  EXPECT_EQ(flushed(totals, prefix + scratch::kCashFile), "100\n2.5\n");
  totals.append_full(number("3"));
  totals.append_full(number("1e-05"));
  EXPECT_EQ(flushed(totals, prefix + scratch::kFullFile), "1234.5\n3\n1e-05\n");

  totals.start(closing("7", "8"));
  totals.append_cash(number("1"));
  EXPECT_EQ(flushed(totals, prefix + scratch::kCashFile), "7\n1\n");
  EXPECT_EQ(flushed(totals, prefix + scratch::kFullFile), "8\n");
}

// Two runs in one process (the windowed program converts again and again)
// each keep their own files and figures.
TEST(ScratchTotalsFiles, EachRunGetsItsOwnLines) {
  TempDir first, second;
  scratch::RunTotals one(prefix_of(first)), two(prefix_of(second));
  one.start(closing("1", "2"));
  two.start(closing("3", "4"));
  one.append_cash(number("5"));
  two.append_cash(number("6"));
  one.append_cash(number("7"));
  EXPECT_EQ(flushed(one, first / scratch::kCashFile), "1\n5\n7\n");
  EXPECT_EQ(flushed(two, second / scratch::kCashFile), "3\n6\n");

  std::vector<std::string> problems;
  const auto figures = one.finish(problems);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_DOUBLE_EQ(figures[0].cash.parts, 12.0);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(std::filesystem::exists(first / scratch::kCashFile));
  EXPECT_EQ(flushed(two, second / scratch::kCashFile), "3\n6\n") << "the other run's files stay";
}

// A second run into the same folder after the first deleted its files
// starts them again instead of writing into the deleted ones.
TEST(ScratchTotalsFiles, ARunAfterAnotherInTheSameFolderStartsThemAgain) {
  TempDir dir;
  const std::string prefix = prefix_of(dir);
  std::vector<std::string> problems;
  {
    scratch::RunTotals first(prefix);
    first.start(closing("10", "20"));
    first.append_full(number("20"));
    first.finish(problems);  // deletes both files
  }
  scratch::RunTotals second(prefix);
  second.start(closing("1", "2"));
  second.append_full(number("2"));
  EXPECT_EQ(flushed(second, prefix + scratch::kFullFile), "2\n2\n");
  EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace pc
