/*
 * Puts price and sub-item lists into the item of a test receipt, converts it with run_receipts and
 * compares the rows of itemamounts.csv and subitems.csv, the console text and the run log.
 * with_item_members builds the receipt text, the case tables hold the lists and the expected
 * output, and keyed adds the common start of the rows. An incomplete entry must cost its own row
 * alone: the entries after it and the receipt itself still come out. The last test covers a line
 * that gets no article row.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "json/text_form.h"
#include "transaction_support.h"

namespace pc {
namespace {

using test::contains;
using test::kKey;
using test::receipt;
using test::run_receipts;

// The case tables leave out the columns held in kKey, so they are put in front here. An empty
// table gives an empty vector, which demands a file without rows.
std::vector<std::string> keyed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(kKey + r);
  return out;
}

// Text to be replaced, from the item's last members to the brackets that close the item, the line,
// the list of lines and the data object.
const char* kItemEnd = R"("group_id": "G1", "group_name": "Backwaren"}}]})";

// The test receipt whose item also holds `members` (JSON object members),
// under a business case of `type`.
std::string with_item_members(const std::string& members, const std::string& type = "Umsatz") {
  // The members go in behind group_name and the same closing brackets follow. A comma stands
  // before them, so they must not be empty or end in a comma themselves. With the default type the
  // second replacement puts back what it found.
  return receipt({{kItemEnd, R"("group_id": "G1", "group_name": "Backwaren", )" + members + "}}]}"},
                  {R"({"type": "Umsatz",)", R"({"type": ")" + type + R"(",)"}});
}

// ---------------------------------------------------------------------------
// itemamounts.csv

struct AmountsCase {
  const char* name;
  std::string members;
  std::vector<std::string> rows;
  // Compared as a whole, so an empty text demands that nothing is printed.
  std::string console;
  // One log message without its line break; if empty, the log is not looked at.
  std::string warning;
};

std::ostream& operator<<(std::ostream& os, const AmountsCase& c) { return os << c.name; }

class ItemAmountsTest : public ::testing::TestWithParam<AmountsCase> {};

// OneOfEachKindInOrder lists extra, discount and base in the JSON, yet its rows must come as base,
// discount, extra. In the skipping cases a good entry follows the bad one, so its row shows that
// the loop went on.
TEST_P(ItemAmountsTest, BaseThenDiscountsThenExtrasEachEntryByItself) {
  const auto& c = GetParam();
  auto out = run_receipts({with_item_members(c.members)});
  EXPECT_EQ(out.of(OutFile::itemamounts), keyed(c.rows));
  EXPECT_EQ(out.console, c.console);
  if (!c.warning.empty()) {
    EXPECT_TRUE(contains(out.log, " - " + c.warning + "\n")) << out.log;
  }
  EXPECT_EQ(out.of(OutFile::transactions_tse).size(), 1u) << "an entry never costs the receipt";
}

// A missing amount leaves its column empty, but an amount given as null drops the whole entry: a
// discount with only an id gives a row, one with vat null gives a message instead. Amounts get a
// decimal comma and two places, so 0.8 becomes 0,80.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemAmountsTest,
    ::testing::Values(
        AmountsCase{
            "OneOfEachKindInOrder",
            R"("extra_amounts_per_vat_id": [{"id": 1, "incl_vat": 0.8, "excl_vat": 0.67, "vat": 0.13}],
                       "discounts_per_vat_id": [{"id": 1, "incl_vat": -0.76, "excl_vat": -0.64, "vat": -0.12}],
                       "base_amounts_per_vat_id": [{"id": 1, "incl_vat": 11.86, "excl_vat": 9.97, "vat": 1.89}])",
            {"T-17;1;base;1;11,86;9,97;1,89", "T-17;1;discount;1;-0,76;-0,64;-0,12", "T-17;1;extra;1;0,80;0,67;0,13"},
            "",
            ""},
        AmountsCase{
            "DiscountWithOnlyAnId", R"("discounts_per_vat_id": [{"id": "2"}])", {"T-17;1;discount;2;;;"}, "", ""},
        AmountsCase{"BaseWithoutIdIsSkipped",
                    R"("base_amounts_per_vat_id": [{"incl_vat": 1.0}, {"id": 2, "incl_vat": 10.9}])",
                    {"T-17;1;base;2;10,90;;"},
                    "DEBUG: EXCEPTION: 13: missing key 'id'\nError: Preisfindung Error bei :{'incl_vat': 1.0}\n",
                    "Preisfindung Error bei :{'incl_vat': 1.0}"},
        AmountsCase{"DiscountWithNullAmountIsSkipped",
                    R"("discounts_per_vat_id": [{"id": 1, "vat": null}, {"id": 1, "vat": -0.12}])",
                    {"T-17;1;discount;1;;;-0,12"},
                    "DEBUG: EXCEPTION: 14: amount is None\nError: Preisfindung Error bei :{'id': 1, 'vat': None}\n",
                    "Preisfindung Error bei :{'id': 1, 'vat': None}"},
        AmountsCase{"ExtraWithoutIdIsSkipped",
                    R"("extra_amounts_per_vat_id": [{"incl_vat": 1.0}, {"id": 1, "incl_vat": 0.5}])",
                    {"T-17;1;extra;1;0,50;;"},
                    "DEBUG: EXCEPTION: 15: missing key 'id'\nError: Preisfindung Error at: {'incl_vat': 1.0}\n",
                    "Preisfindung Error at: {'incl_vat': 1.0}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// subitems.csv

struct SubItemCase {
  const char* name;
  std::string sub_items;  // JSON list
  std::vector<std::string> rows;
  std::string console;  // "<item>" and "<sub-item>" stand for their text forms
};

std::ostream& operator<<(std::ostream& os, const SubItemCase& c) { return os << c.name; }

class SubItemsTest : public ::testing::TestWithParam<SubItemCase> {};

TEST_P(SubItemsTest, OneRowPerVatEntryOfEachCompleteSubItem) {
  const auto& c = GetParam();
  const std::string transaction = with_item_members("\"sub_items\": " + c.sub_items);
  auto out = run_receipts({transaction});
  EXPECT_EQ(out.of(OutFile::subitems), keyed(c.rows));
  // The message quotes the whole item, sub-items included, so its text form is taken from the same
  // transaction text that was converted.
  const auto doc = Document::parse(transaction);
  const Value item = (*doc->root()["data"]["lines"].elements().begin())["item"];
  std::string console = c.console;
  test::replace_all(console, "<item>", text_form(item));
  EXPECT_EQ(out.console, console);
  // Each message also goes to the run log, as a warning.
  const auto text_start = console.find(": ") + 2;
  // The log holds the message without its console prefix: for "Error: Vat type" the first 7
  // characters are cut off. With an empty console, find gives npos and text_start wraps round to
  // 1, past the end, where substr would throw; hence this condition.
  if (!console.empty()) {
    EXPECT_TRUE(contains(out.log, " - " + console.substr(text_start))) << out.log;
  }
}

// The two entries share one sub-item, so its columns repeat in both rows. Quantities and factors
// get three places: 2 becomes 2,000 and 0.5 becomes 0,500.
const std::string kTwoEntries =
    R"([{"number": "2101", "gtin": "400", "name": "Kaffee", "group_id": "WG40", "group_name": "Heiß",
         "quantity": 2, "quantity_factor": 0.5, "quantity_measure": "Becher",
         "amounts_per_vat_id": [{"id": 1, "incl_vat": 5.95, "excl_vat": 5.0, "vat": 0.95},
                                {"id": 2, "incl_vat": 5.35, "excl_vat": 5.0, "vat": 0.35}]}])";

INSTANTIATE_TEST_SUITE_P(
    Cases, SubItemsTest,
    ::testing::Values(
        SubItemCase{"TwoEntriesDifferOnlyInTheirAmounts",
                    kTwoEntries,
                    {"T-17;1;2101;400;Kaffee;WG40;Heiß;2,000;0,500;Becher;1;5,95;5,00;0,95",
                     "T-17;1;2101;400;Kaffee;WG40;Heiß;2,000;0,500;Becher;2;5,35;5,00;0,35"},
                    ""},
        // Unlike the item itself, a sub-item has no default factor or unit.
        SubItemCase{"MinimalEntryAndNoFactorOrUnit",
                    R"([{"number": "1205", "quantity": 1, "amounts_per_vat_id": [{"id": 2, "incl_vat": 10}]}])",
                    {"T-17;1;1205;;;;;1,000;;;2;10,00;9,35;0,65"},
                    ""},
        SubItemCase{
            "EmptyEntryListGivesNoRow", R"([{"number": "1205", "quantity": 1, "amounts_per_vat_id": []}])", {}, ""},
        SubItemCase{
            "IncompleteSubItemIsNamedWithTheHeadNumber",
            R"([{"number": "1205", "quantity": 1}, {"number": "9", "quantity": 1,
                        "amounts_per_vat_id": [{"id": 1, "incl_vat": 1.19, "excl_vat": 1.0, "vat": 0.19}]}])",
            {"T-17;1;9;;;;;1,000;;;1;1,19;1,00;0,19"},
            "DataError: subitem field missing id: 17\nitem:\n<item>\nsubitem{'number': '1205', 'quantity': 1}\n"},
        SubItemCase{"IncompleteVatEntryIsNamed",
                    R"([{"number": "9", "quantity": 1, "amounts_per_vat_id": [{"incl_vat": 1.0},
                        {"id": 1, "incl_vat": 1.19, "excl_vat": 1.0, "vat": 0.19}]}])",
                    {"T-17;1;9;;;;;1,000;;;1;1,19;1,00;0,19"},
                    "Error: Vat type not complete: {'incl_vat': 1.0}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both lists hold complete entries, so it is the business case type that keeps them out of the
// files.
TEST(ItemAmounts, ALineWithoutArticleRowGetsNoItemAmountsOrSubItems) {
  auto out = run_receipts({with_item_members(
      R"("base_amounts_per_vat_id": [{"id": 1, "incl_vat": 1.0}], )"
      R"("sub_items": [{"number": "9", "quantity": 1, "amounts_per_vat_id": [{"id": 1, "incl_vat": 1.19}]}])",
      "Rabatt")});
  EXPECT_TRUE(out.of(OutFile::lines).empty());
  EXPECT_TRUE(out.of(OutFile::itemamounts).empty());
  EXPECT_TRUE(out.of(OutFile::subitems).empty());
  // Rows here show that the line was converted, so the empty files above do not come from a
  // dropped receipt.
  EXPECT_FALSE(out.of(OutFile::lines_vat).empty());
}

}  // namespace
}  // namespace pc
