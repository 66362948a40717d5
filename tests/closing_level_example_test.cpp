/*
 * Runs both bundled closings through one in-process runParser call into a temporary folder, then
 * judges the captured console and the CSV files written there. Each of the nine files must hold a
 * row for both closings, and the first row of tse.csv must carry the expected public key.
 */
#include <gtest/gtest.h>

#include "parser_console.h"
#include "report/run_log.h"
#include "test_support.h"

namespace pc {
namespace {

using test::csv_lines;
using test::TempDir;

// The closing-level records of the two bundled closings, converted as one
// run from the command line would.
TEST(ClosingLevelExample, EveryClosingFillsTheNineFiles) {
  TempDir tmp;
  runlog::reset();
  ::testing::internal::CaptureStdout();
  auto result = runParser({{std::string(PC_EXAMPLES_DIR) + "/closing_example.json",
                            std::string(PC_EXAMPLES_DIR) + "/closing_example_day2.json"},
                           tmp / "out"});
  // The capture ends before ASSERT_TRUE, which can leave the test early and would otherwise keep
  // stdout captured.
  std::string console = ::testing::internal::GetCapturedStdout();
  runlog::reset();
  ASSERT_TRUE(result.ok) << result.message;
  for (const char* report : {".csv: skipped ", "information is missing in :", "Error in reading cash_statement"})
    EXPECT_EQ(console.find(report), std::string::npos) << console;

  for (const char* file : {"location.csv", "cashregister.csv", "slaves.csv", "pa.csv", "vat.csv", "tse.csv",
                           "businesscases.csv", "cash_per_currency.csv", "payment.csv"}) {
    auto lines = csv_lines(tmp / ("out/" + std::string(file)));
    for (const char* key :
         {"HB-KN-KASSE-01;2024-11-14T18:36:12+01:00;412;", "HB-KN-KASSE-01;2024-11-15T18:41:27+01:00;413;"}) {
      bool found = false;
      // Row 0 is the header. The key must start the row, and its final semicolon keeps closing 412
      // from matching a number such as 4120.
      for (std::size_t i = 1; i < lines.size(); ++i) found = found || lines[i].rfind(key, 0) == 0;
      EXPECT_TRUE(found) << file << " has no row of " << key;
    }
  }

  // The key that `openssl x509 -pubkey -noout` gives for
  // examples/tse_certificate.pem, on one line.
  const std::string key =
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEU59+vXQ+EiR3vFQmVKZIasHsL8pR"
      "jb5QjcNcq+rU5n3yEk8lIRtZ5BRvvwJO66MQaWBFPIC0zDqYeRwTKU2FYA==";
  auto modules = csv_lines(tmp / "out/tse.csv");
  ASSERT_GE(modules.size(), 2u);
  // The encoding before the key and the certificate's first characters after it pin the key to its
  // place between those two columns.
  EXPECT_NE(modules[1].find(";UTF-8;" + key + ";MIIEsTCCBFegAwIBAgIFXzocAEIw"), std::string::npos) << modules[1];
}

}  // namespace
}  // namespace pc
