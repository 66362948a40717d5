// A run that loses data never ends looking clean: what the conversion
// leaves out is named after the verdicts, and the export check counts it,
// with every figure that does not reconcile, as findings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"
#include "transaction_support.h"

namespace pc {
namespace {

using namespace test;

struct LeftOutCase {
  const char* name;
  Replacements changes;                 // made to the bundled example
  std::vector<std::string> block;       // the console lines "Left out ..."
  std::vector<std::string> validation;  // parts of validation.log
  int status;                           // with --validate
  std::vector<std::string> reported;    // the report's left-out items of the closing, "kind where"
  const char* full_sum;                 // the report's full-amount sum check: result and difference in cents
  int cross_differences;                // business cases that do not add up
};

// "receipt 58303", "line 58301/2", ...
std::vector<std::string> reported_items(const nlohmann::json& closing) {
  std::vector<std::string> items;
  for (const auto& item : closing["left_out"]) {
    items.push_back(item["kind"].get<std::string>() + " " + item["where"].get<std::string>());
    EXPECT_FALSE(item["reason"].get<std::string>().empty()) << item;
  }
  return items;
}

std::ostream& operator<<(std::ostream& os, const LeftOutCase& c) { return os << c.name; }

std::vector<std::string> left_out_lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (line.rfind("Left out", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class LeftOutTest : public ::testing::TestWithParam<LeftOutCase> {};

// The bundled example passes the export check and reconciles; each case
// spoils one receipt of it.
TEST_P(LeftOutTest, IsNamedAfterTheVerdictsAndCountsInTheExportCheck) {
  const auto& c = GetParam();
  TempDir tmp;
  write_file(tmp / "c.json", varied(read_file(PC_EXAMPLES_DIR "/closing_example.json"), c.changes));

  const auto o = run_cli(tmp, "c.json -o out --validate --report report.json");
  EXPECT_EQ(o.status, c.status) << o.out << o.err;
  EXPECT_EQ(left_out_lines_of(o.out), c.block) << o.out;
  const std::string log = read_file(tmp / "out/validation.log");
  for (const auto& part : c.validation) EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  if (c.status == 0) {
    EXPECT_NE(o.out.find("Export check: no errors or warnings"), std::string::npos) << o.out;
  }
  // The receipts after the spoilt one are written all the same.
  const std::string receipts = read_file(tmp / "out/transactions.csv");
  EXPECT_NE(receipts.find(";58309;58309;Beleg;"), std::string::npos) << receipts;

  // The report says the same to a script.
  const auto report = nlohmann::json::parse(read_file(tmp / "report.json"));
  EXPECT_EQ(report["exit_status"], c.status);
  const auto& conversion = report["conversion"];
  ASSERT_EQ(conversion["closings"].size(), 1u);
  const auto& closing = conversion["closings"][0];
  EXPECT_EQ(closing["z_nr"], "412");
  EXPECT_EQ(closing["register_id"], "HB-KN-KASSE-01");
  EXPECT_EQ(reported_items(closing), c.reported);
  EXPECT_EQ(conversion["left_out"]["faults"], c.reported.size() - 1) << "all but the order";
  EXPECT_EQ(conversion["left_out"]["on_purpose"], 1);
  const auto& full = closing["sum_check"]["full"];
  EXPECT_EQ(full["result"].get<std::string>() + " " + std::to_string(full["difference_cents"].get<long long>()),
            c.full_sum);
  EXPECT_EQ(conversion["cross_check"]["differences"], c.cross_differences);
  EXPECT_EQ(closing["receipts_converted"], test::csv_lines(tmp / "out/transactions.csv").size() - 1);
  EXPECT_EQ(report["audits"][0]["validation"]["errors"] == 0, c.status == 0);
}

// The example's order (58307) is named beside every fault.
const std::string kTotal = "Left out in all: 1 record in 1 closing, besides 1 order on purpose";
const std::string kClosing = "Left out in closing 412 of register HB-KN-KASSE-01: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftOutTest,
    ::testing::Values(
        // The example's order (58307) is left out on purpose: no block.
        LeftOutCase{"OnlyAnOrderLeftOut", {}, {}, {}, 0, {"order 58307"}, "match 0", 0},
        LeftOutCase{"ReceiptWithoutUser",
                    {{kExampleHeadWithUser, kExampleHeadWithoutUser}},
                    {kClosing + "1 receipt (58303: head lacks 'user'), 1 order on purpose (58307)", kTotal},
                    {"c.json; -; -; \"58303\"; left out by the conversion: head lacks 'user'",
                     "sum_check.log; -; -; \"\"; sum check: 1 verdict(s) differ or cannot be checked",
                     "businesscases.csv; -; -; \"\"; business-case cross-check: 2 business case(s) do not add up"},
                    1,
                    {"receipt 58303", "order 58307"},
                    "difference -710",
                    2},
        LeftOutCase{"LineWithoutText",
                    {{R"("text": "Roggenmischbrot 750 g",)", ""}},
                    {kClosing + "1 line (lines.csv 58301/2: no text), 1 order on purpose (58307)", kTotal},
                    {"lines.csv; -; -; \"58301/2\"; left out by the conversion: no text"},
                    1,
                    {"line 58301/2", "order 58307"},
                    "match 0",
                    0},
        // The receipt stops at its first line: its lines 2 and 3 (11,10) are
        // missing from the lines its business case is compared with.
        LeftOutCase{"NullPricePerUnit",
                    {{R"("price_per_unit": 0.45,)", R"("price_per_unit": null,)"}},
                    {kClosing + "1 receipt (58301: amount is None), 1 order on purpose (58307)", kTotal},
                    {"c.json; -; -; \"58301\"; left out by the conversion: amount is None"},
                    1,
                    {"receipt 58301", "order 58307"},
                    "match 0",
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
