// The conditions inside the transaction loop that once ended the whole
// process half-way, run through parser_console: the run now goes on past
// them and finishes, and the program still ends with exit status 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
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

// Rows of the first document's closing (Z number 7), after the closing key.
std::vector<std::string> rows_of_7(const std::string& path) {
  std::vector<std::string> rows;
  for (const auto& row : records(path))
    if (row.rfind(kKey, 0) == 0) rows.push_back(row.substr(kKey.size()));
  return rows;
}

struct StopCase {
  const char* name;
  std::vector<std::string> transactions;  // of the first document; a second, good document follows
  std::string stdout_part;                // the messages where the condition is met
  std::string stderr_part;                // a warning, as the command line shows them
  std::string serious;                    // the "Serious problem: " line at the end
  std::vector<std::string> references;    // references.csv rows of the first document
  std::vector<std::string> lines_vat;     // lines_vat.csv rows of the first document
  std::vector<std::string> subitems;      // subitems.csv rows of the first document
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) { return os << c.name; }

class ProcessEndTest : public ::testing::TestWithParam<StopCase> {};

// Each of these once ended the process half-way. The run now goes on past
// it, converts every later receipt and document and reconciles; the
// command line ends with exit status 2 all the same.
TEST_P(ProcessEndTest, TheRunGoesOnAndEndsWithStatusTwo) {
  const auto& c = GetParam();
  TempDir tmp;
  write_file(tmp / "a.json", closing_with(c.transactions));
  write_file(tmp / "b.json", closing_with({receipt_number(30)}, 8));
  auto o = run_cli(tmp, "a.json b.json -o out --report report.json");

  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.out.find(c.stdout_part), std::string::npos) << o.out;
  EXPECT_NE(o.err.find(c.stderr_part), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("\nSerious problem: " + c.serious + "\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Now working on json_file :b.json"), std::string::npos) << "the next document follows";
  EXPECT_NE(o.out.find("alles geschlossen"), std::string::npos) << "the run finishes";
  EXPECT_FALSE(std::filesystem::exists(tmp / "out/full_check.log")) << "and reconciles";

  EXPECT_EQ(rows_of_7(tmp / "out/references.csv"), c.references);
  EXPECT_EQ(rows_of_7(tmp / "out/lines_vat.csv"), c.lines_vat);
  EXPECT_EQ(rows_of_7(tmp / "out/subitems.csv"), c.subitems);
  const auto later = records(tmp / "out/transactions.csv");
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(later.back().substr(0, 5), "KASSE") << "the second document's receipt is written";
  EXPECT_NE(later.back().find(";8;T-30;"), std::string::npos) << later.back();

  const auto report = nlohmann::json::parse(read_file(tmp / "report.json"));
  EXPECT_EQ(report["exit_status"], 2);
  EXPECT_EQ(report["conversion"]["serious_problems"], nlohmann::json::array({c.serious}));
  ASSERT_EQ(report["conversion"]["closings"].size(), 2u);
  EXPECT_EQ(report["conversion"]["closings"][1]["z_nr"], "8");
  EXPECT_EQ(report["conversion"]["closings"][1]["receipts_converted"], 1);
  EXPECT_EQ(report["conversion"]["closings"][1]["left_out"].size(), 0u);
}

const std::string kHead17 =
    "{'id': 'T-17', 'number': 17, 'type': 'Beleg', 'timestamp_start': '2026-12-14T09:00:00', "
    "'timestamp_end': '2026-12-14T09:01:00', 'closing_cash_register': {'id': 'POS-2'}, "
    "'user': {'id': 'U1', 'name': 'Ada'}, ";
const std::string kVat16 = "T-16;1;1;11,90;10,00;1,90";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessEndTest,
    ::testing::Values(
        // A cancellation of a receipt the run has not seen keeps the id as given.
        StopCase{"HeadReferenceToALaterReceipt",
                 {receipt_number(16), with_head_reference(17, R"({"type": "Transaktion", "id": "T-18"})"),
                  receipt_number(18)},
                 "DEBUG: EXCEPTION: 6: no transaction with the id T-18\n",
                 "",
                 "receipt T-17 refers to the receipt T-18, which no earlier receipt of the run is",
                 {"T-17;;Transaktion;;;;;T-18"},
                 {kVat16, "T-17;1;1;11,90;10,00;1,90", "T-18;1;1;11,90;10,00;1,90"},
                 {}},
        // A text id never meets a numeric one.
        StopCase{"HeadReferenceOfAnotherJsonType",
                 {receipt_number(16), with_head_reference(17, R"({"type": "Transaktion", "id": 16})")},
                 "DEBUG: EXCEPTION: 6: no transaction with the id 16\n",
                 "",
                 "receipt T-17 refers to the receipt 16, which no earlier receipt of the run is",
                 {"T-17;;Transaktion;;;;;16"},
                 {kVat16, "T-17;1;1;11,90;10,00;1,90"},
                 {}},
        StopCase{"HeadReferenceWithoutId",
                 {receipt_number(16), with_head_reference(17, R"({"type": "Transaktion"})")},
                 "DEBUG: EXCEPTION: 7: missing key 'id'\nError: Transaction Head Reference missing Variables{",
                 "WARNING: Transaction Head Reference missing Variables" + kHead17 +
                     "'references': {'type': 'Transaktion'}}\n",
                 "receipt T-17 has a head reference that cannot be read: missing key 'id'",
                 {},
                 {kVat16, "T-17;1;1;11,90;10,00;1,90"},
                 {}},
        // A list of references, as other cash register systems write them:
        // each element gives its row; one that is no reference gives none.
        StopCase{"HeadReferencesAsAListWithABadElement",
                 {receipt_number(16), with_head_reference(17, R"([{"type": "Transaktion", "id": "T-16"}, 5,
                                              {"type": "Storno", "id": "T-16", "name": "x"}])")},
                 "DEBUG: EXCEPTION: 7: not an object, so no key 'type': 5\n",
                 "WARNING: Transaction Head Reference missing Variables" + kHead17,
                 "receipt T-17 has a head reference that cannot be read: not an object, so no key 'type': 5",
                 {"T-17;;Transaktion;;;;;16", "T-17;;Storno;x;;;;16"},
                 {kVat16, "T-17;1;1;11,90;10,00;1,90"},
                 {}},
        // Keys outside the official table fall back to their last character;
        // with 0, 8 or 9 there is no rate, and the receipt is left out whole.
        StopCase{
            "VatKeyEndingIn8",
            {receipt_number(16), with_line_vat(17, R"([{"id": 2, "incl_vat": 10.7}, {"id": 18, "incl_vat": 10}])"),
             receipt_number(19)},
            "ID: 18x\tincl_vat: 10\n",
            "WARNING: Invalid Vat Id: 18 Reommended to look into this if problems occur. Will try last character.\n"
            "WARNING: Invalid Vat Id: 18 not to work with. Will close\n",
            "receipt T-17: VAT key 18 has no rate",
            {},
            {kVat16, "T-19;1;1;11,90;10,00;1,90"},
            {}},
        StopCase{"VatKeyEndingIn0",
                 {receipt_number(16), with_line_vat(17, R"([{"id": 10, "incl_vat": 2.5}])")},
                 "ID: 10x\tincl_vat: 2.5\n",
                 "WARNING: Invalid Vat Id: 10 not to work with. Will close\n",
                 "receipt T-17: VAT key 10 has no rate",
                 {},
                 {kVat16},
                 {}},
        // Only the sub-item is left out; its line and receipt are written.
        StopCase{"TextVatKeyEndingIn9OfASubItem",
                 {receipt_number(16),
                  receipt_number(17, {{R"("group_name": "Backwaren"})",
                                       R"("group_name": "Backwaren", "sub_items": [{"number": "9", "quantity": 1,
                                          "amounts_per_vat_id": [{"id": "U9", "incl_vat": 1}]}]})"}})},
                 "ID: U9x\tincl_vat: 1\n",
                 "WARNING: Invalid Vat Id: U9 not to work with. Will close\n",
                 "a sub-item of line T-17/1: VAT key U9 has no rate",
                 {},
                 {kVat16, "T-17;1;1;11,90;10,00;1,90"},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A list of good references is no problem at all.
TEST(ProcessEnd, HeadReferencesAsAListGiveARowEach) {
  TempDir tmp;
  write_file(tmp / "a.json", closing_with({receipt_number(15), receipt_number(16),
                                           with_head_reference(17, R"([{"type": "Transaktion", "id": "T-15"},
                                                        {"type": "Transaktion", "id": "T-16"}])")}));
  auto o = run_cli(tmp, "a.json -o out");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("Serious problem"), std::string::npos) << o.out;
  EXPECT_EQ(rows_of_7(tmp / "out/references.csv"),
            (std::vector<std::string>{"T-17;;Transaktion;;;;;15", "T-17;;Transaktion;;;;;16"}));
}

}  // namespace
}  // namespace pc
