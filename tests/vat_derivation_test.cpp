/*
 * Checks how calcVat splits a gross amount into net and VAT for a given VAT key, and what it
 * prints and logs on the way. Both parameterised suites go through derive, which reads key and
 * gross from JSON text, makes the call with stdout captured and a run log in a temporary
 * directory, and returns the split with both texts. One suite compares these with the expected
 * row, the other expects a FieldError to come out of derive. The run log is shared between cases,
 * so derive resets it before and after the call.
 */
#include "records/vat_derivation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "fileset/field_format.h"
#include "report/run_log.h"
#include "test_support.h"

namespace pc {
namespace {

// calcVat of a key and a gross given as JSON, with its console output and
// the warnings it logged.
struct Derived {
  NetAndVat split{};
  std::string console;
  std::string log;
};

// Key and gross go through one JSON array so that a case picks the type as well as the value: 1,
// 1.0, "1" and null all reach calcVat as different input.
Derived derive(const std::string& key_json, const std::string& gross_json) {
  test::TempDir tmp;
  runlog::reset();
  runlog::attach_file(tmp / "_Parsing.log");
  auto doc = Document::parse("[" + key_json + ", " + gross_json + "]");
  auto it = doc->root().elements().begin();
  const Value key = *it++;
  const Value gross = *it;
  Derived d;
  ::testing::internal::CaptureStdout();
  try {
    d.split = calcVat(key, gross);
  } catch (...) {
    // The capture has to end before the rethrow: GoogleTest allows one stdout capture at a time,
    // so the next derive would abort.
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    runlog::reset();
    throw;
  }
  std::fflush(stdout);
  d.console = ::testing::internal::GetCapturedStdout();
  // Flushed before the file is read back, so that warnings still buffered are not missed.
  runlog::flush();
  d.log = test::read_file(tmp / "_Parsing.log");
  runlog::reset();
  return d;
}

// key and gross are JSON source, so a text key carries its own quotes.
struct SplitCase {
  const char* name;
  const char* key;
  const char* gross;
  double net;
  double vat;
  bool warned;          // "Invalid Vat Id: " before falling back to the last character
  const char* console;  // the vatERROR line, or empty
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

class CalcVatTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CalcVatTest, SplitsTheGrossByTheKeysRate) {
  const auto& c = GetParam();
  auto d = derive(c.key, c.gross);
  // Compared exactly, without a tolerance: 10 - 8.4 in doubles is 1.5999999999999996 and would
  // fail against 1.6, so both amounts must come back rounded.
  EXPECT_EQ(d.split.net, c.net);
  EXPECT_EQ(d.split.vat, c.vat);
  EXPECT_EQ(d.console, c.console);
  const std::string warning = std::string(" - Invalid Vat Id: ") + c.key +
                              " Reommended to look into this if problems occur. Will try last character.\n";
  if (c.warned) {
    std::string shown = warning;
    test::replace_all(shown, "\"", "");  // the text form of a text key has no quotes
    // Searched for rather than compared whole, since the expected text starts at " - " and the log
    // line may have something before it.
    EXPECT_NE(d.log.find(shown), std::string::npos) << d.log;
  } else {
    // Rows with a vatERROR line come here too, so that message must stay out of the log.
    EXPECT_EQ(d.log, "");
  }
}

// Key 1 gives 10 / 1.19 = 8.403, so 8.4 net and 1.6 VAT. Key 31 is unknown and falls back to its
// last character 1, with the same result; 2.5 falls back to 5, which carries no VAT, so net stays
// 10.0. A gross of 0.001 rounds to 0.0 + 0.0, which no longer adds up and prints the vatERROR
// line.
INSTANTIATE_TEST_SUITE_P(
    Keys, CalcVatTest,
    ::testing::Values(
        SplitCase{"Key1", "1", "10", 8.4, 1.6, false, ""}, SplitCase{"Key2", "2", "10", 9.35, 0.65, false, ""},
        SplitCase{"Key1Of119", "1", "1.19", 1.0, 0.19, false, ""},
        SplitCase{"Key1AsFloat", "1.0", "10", 8.4, 1.6, false, ""},
        SplitCase{"Key3", "3", "11.07", 10.0, 1.07, false, ""}, SplitCase{"Key4", "4", "10.55", 10.0, 0.55, false, ""},
        SplitCase{"Key5", "5", "3.33", 3.33, 0.0, false, ""}, SplitCase{"Key6", "6", "-3.33", -3.33, 0.0, false, ""},
        SplitCase{"Key7", "7", "3.33", 3.33, 0.0, false, ""},
        SplitCase{"Key8ZeroRate", "8", "10", 10.0, 0.0, false, ""},
        SplitCase{"Key11Historic19", "11", "11.9", 10.0, 1.9, false, ""},
        SplitCase{"Key12Historic7", "12", "10.7", 10.0, 0.7, false, ""},
        SplitCase{"Key21Temporary16", "21", "11.6", 10.0, 1.6, false, ""},
        SplitCase{"Key22Temporary5", "22", "10.5", 10.0, 0.5, false, ""},
        SplitCase{"Key13Flat107", "13", "11.07", 10.0, 1.07, false, ""},
        SplitCase{"Key23Flat95", "23", "10.95", 10.0, 0.95, false, ""},
        SplitCase{"Key33Flat9", "33", "10.9", 10.0, 0.9, false, ""},
        SplitCase{"Key43Flat84", "43", "10.84", 10.0, 0.84, false, ""},
        SplitCase{"TextKeyFallsBackToItsDigit", "\"1\"", "10", 8.4, 1.6, true, ""},
        SplitCase{"UnknownKeyFallsBackToItsLastDigit", "31", "10", 8.4, 1.6, true, ""},
        SplitCase{"FloatKeyFallsBackToItsLastDigit", "2.5", "10", 10.0, 0.0, true, ""},
        SplitCase{"TinyGrossIsNamedAsNotAddingUp", "1", "0.001", 0.0, 0.0, false, "vatERROR: 0.001 = 0.0 + 0.0\n"},
        // Rounding takes the exact binary value, an exact tie to the even digit.
        SplitCase{"TieToEvenDown", "5", "0.125", 0.12, 0.0, false, "vatERROR: 0.125 = 0.12 + 0.0\n"},
        SplitCase{"TieToEvenUp", "5", "0.375", 0.38, 0.0, false, "vatERROR: 0.375 = 0.38 + 0.0\n"},
        SplitCase{"BinaryValueBelowTheTie", "5", "2.675", 2.67, 0.0, false, "vatERROR: 2.675 = 2.67 + 0.0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  const char* key;
  const char* gross;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class CalcVatFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CalcVatFailureTest, FailsForTheTransactionGuard) {
  EXPECT_THROW(derive(GetParam().key, GetParam().gross), FieldError);
}

// The fallback to the last character cannot help here: "1A" ends in no digit and the empty key has
// no last character. Text is refused as a gross although a text key such as "1" is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, CalcVatFailureTest,
                         ::testing::Values(FailureCase{"KeyEndingInALetter", "\"1A\"", "10"},
                                           FailureCase{"EmptyKey", "\"\"", "10"}, FailureCase{"NullKey", "null", "10"},
                                           FailureCase{"GrossAsText", "1", "\"10\""},
                                           FailureCase{"NullGross", "1", "null"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
