// The conditions inside the transaction loop that end the whole process with
// exit status 2, run through parser_console: what was written before stays,
// nothing after it is converted, the run does not finish.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "transaction_support.h"

namespace pc {
namespace {

using test::Outcome;
using test::run_cli;

using test::closing_with;
using test::csv_lines;
using test::kKey;
using test::read_file;
using test::receipt;
using test::receipt_number;
using test::TempDir;
using test::write_file;

std::vector<std::string> records(const std::string& path) {
  auto lines = csv_lines(path);
  return {lines.begin() + (lines.empty() ? 0 : 1), lines.end()};
}

const std::string kUser = R"("user": {"id": "U1", "name": "Ada"}})";

std::string with_head_reference(int number, const std::string& references) {
  return receipt_number(number, {{kUser, R"("user": {"id": "U1", "name": "Ada"}, "references": )" + references + "}"}});
}

const char* kLineVat = R"("amounts_per_vat_id": [{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}]},)";

std::string with_line_vat(int number, const std::string& entries) {
  return receipt_number(number, {{kLineVat, "\"amounts_per_vat_id\": " + entries + "},"}});
}

struct ExitCase {
  const char* name;
  std::vector<std::string> transactions;  // of the first document; a second, good document follows
  std::string stdout_part;                // the report before the process ends
  std::string stderr_text;                // the warnings, as the command line shows them
  std::vector<std::string> lines_vat;     // rows written before the end, after the closing key
};

std::ostream& operator<<(std::ostream& os, const ExitCase& c) { return os << c.name; }

class ProcessEndTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessEndTest, EndsWithStatusTwoKeepingWhatWasWritten) {
  const auto& c = GetParam();
  TempDir tmp;
  write_file(tmp / "a.json", closing_with(c.transactions));
  write_file(tmp / "b.json", closing_with({receipt_number(30)}, 8));
  auto o = run_cli(tmp, "a.json b.json -o out");

  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.out.find(c.stdout_part), std::string::npos) << o.out;
  EXPECT_EQ(o.err, c.stderr_text);
  EXPECT_EQ(o.out.find("Now working on json_file :b.json"), std::string::npos) << "nothing after it is converted";
  EXPECT_EQ(o.out.find("alles geschlossen"), std::string::npos) << "the run does not finish";

  // The receipts before, and the failing receipt's own rows up to the failure, are on disk.
  const auto receipts = records(tmp / "out/transactions.csv");
  ASSERT_FALSE(receipts.empty());
  EXPECT_EQ(receipts.front().substr(0, kKey.size() + 5), kKey + "T-16;");
  std::vector<std::string> lines_vat;
  for (const auto& row : c.lines_vat) lines_vat.push_back(kKey + row);
  EXPECT_EQ(records(tmp / "out/lines_vat.csv"), lines_vat);
  EXPECT_EQ(read_file(tmp / "out/full_check.log").substr(0, 12), "1234.5\n11.9\n") << "scratch totals are left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEndTest,
    ::testing::Values(
        ExitCase{"HeadReferenceToALaterReceipt",
                 {receipt_number(16), with_head_reference(17, R"({"type": "Transaktion", "id": "T-18"})"),
                  receipt_number(18)},
                 "DEBUG: EXCEPTION: 6: no transaction with the id T-18\n",
                 "",
                 {"T-16;1;1;11,90;10,00;1,90"}},
        // A text id never meets a numeric one.
        ExitCase{"HeadReferenceOfAnotherJsonType",
                 {receipt_number(16), with_head_reference(17, R"({"type": "Transaktion", "id": 16})")},
                 "DEBUG: EXCEPTION: 6: no transaction with the id 16\n",
                 "",
                 {"T-16;1;1;11,90;10,00;1,90"}},
        ExitCase{"HeadReferencesAsAList",
                 {receipt_number(16), with_head_reference(17, R"([{"type": "Transaktion", "id": "T-16"}])")},
                 "DEBUG: EXCEPTION: 7: not an object, so no key 'type': [{'type': 'Transaktion', 'id': 'T-16'}]\n"
                 "Error: Transaction Head Reference missing Variables{'id': 'T-17', ",
                 "WARNING: Transaction Head Reference missing Variables{'id': 'T-17', 'number': 17, 'type': 'Beleg', "
                 "'timestamp_start': '2026-12-14T09:00:00', 'timestamp_end': '2026-12-14T09:01:00', "
                 "'closing_cash_register': {'id': 'POS-2'}, 'user': {'id': 'U1', 'name': 'Ada'}, "
                 "'references': [{'type': 'Transaktion', 'id': 'T-16'}]}\n",
                 {"T-16;1;1;11,90;10,00;1,90"}},
        ExitCase{"HeadReferenceWithoutId",
                 {receipt_number(16), with_head_reference(17, R"({"type": "Transaktion"})")},
                 "DEBUG: EXCEPTION: 7: missing key 'id'\nError: Transaction Head Reference missing Variables{",
                 "WARNING: Transaction Head Reference missing Variables{'id': 'T-17', 'number': 17, 'type': 'Beleg', "
                 "'timestamp_start': '2026-12-14T09:00:00', 'timestamp_end': '2026-12-14T09:01:00', "
                 "'closing_cash_register': {'id': 'POS-2'}, 'user': {'id': 'U1', 'name': 'Ada'}, "
                 "'references': {'type': 'Transaktion'}}\n",
                 {"T-16;1;1;11,90;10,00;1,90"}},
        // Keys outside the official table fall back to their last character.
        ExitCase{
            "VatKeyEndingIn8",
            {receipt_number(16), with_line_vat(17, R"([{"id": 2, "incl_vat": 10.7}, {"id": 18, "incl_vat": 10}])")},
            "ID: 18x\tincl_vat: 10\n",
            "WARNING: Invalid Vat Id: 18 Reommended to look into this if problems occur. Will try last character.\n"
            "WARNING: Invalid Vat Id: 18 not to work with. Will close\n",
            {"T-16;1;1;11,90;10,00;1,90", "T-17;1;2;10,70;10,00;0,70"}},
        ExitCase{
            "VatKeyEndingIn0",
            {receipt_number(16), with_line_vat(17, R"([{"id": 10, "incl_vat": 2.5}])")},
            "ID: 10x\tincl_vat: 2.5\n",
            "WARNING: Invalid Vat Id: 10 Reommended to look into this if problems occur. Will try last character.\n"
            "WARNING: Invalid Vat Id: 10 not to work with. Will close\n",
            {"T-16;1;1;11,90;10,00;1,90"}},
        ExitCase{
            "TextVatKeyEndingIn9OfASubItem",
            {receipt_number(16),
             receipt_number(17, {{R"("group_name": "Backwaren"})",
                                  R"("group_name": "Backwaren", "sub_items": [{"number": "9", "quantity": 1,
                                          "amounts_per_vat_id": [{"id": "U9", "incl_vat": 1}]}]})"}})},
            "ID: U9x\tincl_vat: 1\n",
            "WARNING: Invalid Vat Id: U9 Reommended to look into this if problems occur. Will try last character.\n"
            "WARNING: Invalid Vat Id: U9 not to work with. Will close\n",
            {"T-16;1;1;11,90;10,00;1,90", "T-17;1;1;11,90;10,00;1,90"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessEnd, TheFailingReceiptsOwnHeaderRowIsWrittenFirst) {
  TempDir tmp;
  write_file(tmp / "a.json", closing_with({with_head_reference(17, R"({"type": "Transaktion", "id": "T-18"})")}));
  auto o = run_cli(tmp, "a.json -o out");
  EXPECT_EQ(o.status, 2);
  auto rows = records(tmp / "out/transactions.csv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, kKey.size() + 5), kKey + "T-17;");
  EXPECT_EQ(read_file(tmp / "out/full_check.log"), "1234.5\n11.9\n");
  EXPECT_TRUE(records(tmp / "out/references.csv").empty());
}

}  // namespace
}  // namespace pc
