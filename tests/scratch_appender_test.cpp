#include <gtest/gtest.h>

#include <string>

#include "json/json_value.h"
#include "records/scratch_totals.h"
#include "test_support.h"

namespace pc {
namespace {

using namespace test;

Value number(const char* text) { return literal_number(text); }

std::string prefix_of(const TempDir& dir) { return dir.path().string() + "/"; }

// The scratch totals files stay open between numbers; every line fed must be
// in the file when it is read back, and each closing must start afresh.
TEST(ScratchTotalsFiles, EveryLineFedIsInTheFileAfterAFlush) {
  TempDir dir;
  const std::string prefix = prefix_of(dir);
  scratch::start(prefix, number("100"), number("1234.5"));
  EXPECT_EQ(flushed(prefix + scratch::kCashFile), "100\n");
  EXPECT_EQ(flushed(prefix + scratch::kFullFile), "1234.5\n");

  scratch::append_cash(prefix, number("2.50"));
  EXPECT_EQ(flushed(prefix + scratch::kCashFile), "100\n2.5\n");
  scratch::append_full(prefix, number("3"));
  scratch::append_full(prefix, number("1e-05"));
  EXPECT_EQ(flushed(prefix + scratch::kFullFile), "1234.5\n3\n1e-05\n");

  scratch::start(prefix, number("7"), number("8"));
  scratch::append_cash(prefix, number("1"));
  EXPECT_EQ(flushed(prefix + scratch::kCashFile), "7\n1\n");
  EXPECT_EQ(flushed(prefix + scratch::kFullFile), "8\n");
}

TEST(ScratchTotalsFiles, EachDirectoryGetsItsOwnLines) {
  TempDir first, second;
  scratch::start(prefix_of(first), number("1"), number("2"));
  scratch::start(prefix_of(second), number("3"), number("4"));
  scratch::append_cash(prefix_of(first), number("5"));
  scratch::append_cash(prefix_of(second), number("6"));
  scratch::append_cash(prefix_of(first), number("7"));
  EXPECT_EQ(flushed(first / scratch::kCashFile), "1\n5\n7\n");
  EXPECT_EQ(flushed(second / scratch::kCashFile), "3\n6\n");
}

TEST(ScratchTotalsFiles, AFileRemovedBetweenRunsIsStartedAgain) {
  TempDir dir;
  const std::string prefix = prefix_of(dir);
  scratch::RunTotals totals;
  scratch::start(prefix, number("10"), number("20"));
  scratch::append_full(prefix, number("20"));
  std::vector<std::string> problems;
  totals.finish(prefix, problems);  // deletes both files
  scratch::start(prefix, number("1"), number("2"));
  scratch::append_full(prefix, number("2"));
  EXPECT_EQ(flushed(prefix + scratch::kFullFile), "2\n2\n");
}

}  // namespace
}  // namespace pc
