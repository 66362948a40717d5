/*
 * Checks how the cash statement of a closing becomes the rows of businesscases.csv,
 * cash_per_currency.csv and payment.csv, and which amounts are fed to the cash totals. Each test
 * converts one full closing, as it stands or with small text edits, in a temporary folder of its
 * own and compares rows, console, log or totals with the expected ones. Faults are handled in two
 * ways: one in the currency list ends that list but keeps the rows before it, while one in a
 * business case, VAT entry or payment type skips just that piece. The edits search for literal
 * text, so they depend on the exact wording of the full closing.
 */
#include <gtest/gtest.h>

#include "closing_level_support.h"
#include "json/text_form.h"

namespace pc {
namespace {

using test::convert_closing_level;
using test::Edit;
using test::edited;
using test::FailureCase;
using test::FileRows;
using test::full_closing;
using test::full_payment_rows;
using test::TempDir;

// One row for each VAT entry of a business case, so "Umsatz" appears twice. The last three cells
// are the amount with tax, without tax and the tax: 10,70 = 10,00 + 0,70. The last row fixes two
// odd forms, "None" in the type cell and a zero that keeps its minus sign. A failure case below
// uses the same rows, so a change here affects both.
const std::vector<std::string> kAllBusinessCaseRows{"Umsatz;Waren;11;1;1.234,50;1.037,39;197,11",
                                                    "Umsatz;Waren;11;2;10,70;10,00;0,70", "Pfand;;;5;5,00;4,50;0,50",
                                                    "None;ohne Typ;;7;-0,00;2,50;0,00"};

TEST(CashStatement, WritesEveryColumnFromItsOwnKey) {
  TempDir tmp;
  auto out = convert_closing_level(tmp, full_closing());
  // The business case with an empty amounts list gives no row.
  EXPECT_EQ(out.rows("businesscases.csv"), kAllBusinessCaseRows);
  // The rows keep the order of the list in the document, and the comparison depends on it.
  EXPECT_EQ(out.rows("cash_per_currency.csv"), (std::vector<std::string>{"EUR;62,50", "CHF;37,50"}));
  EXPECT_EQ(out.rows("payment.csv"), full_payment_rows());
  EXPECT_EQ(out.console, "");
}

// The 20 of "Unbar" and the 1 of "bar" must be absent. What remains after the closing's 100 are
// the two "Bar" amounts, 62.5 and 37.5, which add up to it.
TEST(CashStatement, FeedsTheAmountOfEachCashPaymentTypeInItsTextForm) {
  TempDir tmp;
  // The closing's cash amount first, then the "Bar" payment types only (not
  // "bar", not "Unbar"), each amount as it stands: 62.5, not 62,50.
  EXPECT_EQ(convert_closing_level(tmp, full_closing()).cash_totals(), "100\n62.5\n37.5\n");
}

// The key is renamed instead of removed, which keeps the JSON valid while the reader finds no list
// under the name it looks for. A missing list is allowed here, unlike a list of the wrong kind,
// which is reported in the cases below.
TEST(CashStatement, NoCurrencyListWritesNoRowAndSaysNothing) {
  TempDir tmp;
  auto out =
      convert_closing_level(tmp, edited(full_closing(), {{R"("cash_amounts_by_currency": [)", R"("currencies": [)"}}));
  EXPECT_EQ(out.rows("cash_per_currency.csv"), std::vector<std::string>{});
  EXPECT_EQ(out.rows("payment.csv"), full_payment_rows());
  EXPECT_EQ(out.console, "");
}

struct CurrencyCase {
  const char* name;
  std::vector<Edit> edits;
  // The rows written before the fault was met; they are kept.
  std::vector<std::string> rows;
  // The reason given on the console, without the fixed text in front of it.
  const char* description;
};

inline std::ostream& operator<<(std::ostream& os, const CurrencyCase& c) { return os << c.name; }

class CurrencyGuardTest : public ::testing::TestWithParam<CurrencyCase> {};

TEST_P(CurrencyGuardTest, EndsTheCurrencyListAndGoesOnWithThePaymentTypes) {
  TempDir tmp;
  // The edited text is kept because the expected report is built from the same document.
  const std::string doc = edited(full_closing(), GetParam().edits);
  auto out = convert_closing_level(tmp, doc);
  EXPECT_EQ(out.rows("cash_per_currency.csv"), GetParam().rows);
  EXPECT_EQ(out.rows("payment.csv"), full_payment_rows());

  // The report repeats the whole cash statement in its text form, directly after the words and
  // without a blank. The parsed document is a temporary that lives until the end of this
  // statement, long enough for text_form to read the values inside it.
  const std::string report = "Error in reading cash_statement" +
                             text_form(Document::parse(doc)->root()["cash_point_closing"]["cash_statement"]);
  // The console is compared whole, so a second message would fail the test. The log is only
  // searched, since other lines may stand around the report.
  EXPECT_EQ(out.console, "DEBUG: EXCEPTION: 5: " + std::string(GetParam().description) + "\n" + report + "\n");
  EXPECT_NE(out.log.find(" - " + report + "\n"), std::string::npos) << out.log;
}

// Only the second entry loses its amount, so the EUR row is already written when the fault is met.
const Edit kSecondCurrency{R"({"currency_code": "CHF", "amount": 37.5})", R"({"currency_code": "CHF"})"};

// The index in a description counts from 0. A fault at [1] leaves the EUR row, while the null
// amount at [0] leaves none: the intact CHF entry after it is no longer read.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurrencyGuardTest,
    ::testing::Values(
        CurrencyCase{"SecondEntryWithoutAmount",
                     {kSecondCurrency},
                     {"EUR;62,50"},
                     "cash_statement.payment.cash_amounts_by_currency[1]: amount is missing"},
        CurrencyCase{"NullAmount",
                     {{R"({"currency_code": "EUR", "amount": 62.5})", R"({"currency_code": "EUR", "amount": null})"}},
                     {},
                     "cash_statement.payment.cash_amounts_by_currency[0]: amount is null, not a number"},
        CurrencyCase{"EntryThatIsNoObject",
                     {{R"({"currency_code": "CHF", "amount": 37.5})", R"("CHF")"}},
                     {"EUR;62,50"},
                     "cash_statement.payment.cash_amounts_by_currency[1]: the entry is a text, not an object"},
        CurrencyCase{"NoList",
                     {{R"([{"currency_code": "EUR", "amount": 62.5}, {"currency_code": "CHF", "amount": 37.5}])",
                       R"({"EUR": 62.5})"}},
                     {},
                     "cash_amounts_by_currency is an object, not a list"}),
    [](const auto& info) { return std::string(info.param.name); });

class CashStatementFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The shared helper converts the edited closing and does the comparing; the cases supply the
// edits, the rows per file and the messages.
TEST_P(CashStatementFailureTest, SkipsWhatCannotBeReadWithAMessageAndGoesOn) {
  test::expect_failure_handled(GetParam());
}

// How much is lost depends on where the fault lies. A missing amounts_per_vat_id drops both
// "Umsatz" rows, but a null excl_vat in its second entry drops only the 10,70 row. Replacing the
// "Rabatt" case by null costs no row, because its empty list never gave one.
// PaymentTypesThatAreNoList needs two edits, one for the opening bracket and one for the closing
// one, or the document would no longer be JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, CashStatementFailureTest,
    ::testing::Values(
        FailureCase{
            "BusinessCaseWithoutAmounts",
            {{R"("purchaser_agency_id": 11, "amounts_per_vat_id": [)", R"("purchaser_agency_id": 11, "amounts": [)"}},
            {{"businesscases.csv", {"Pfand;;;5;5,00;4,50;0,50", "None;ohne Typ;;7;-0,00;2,50;0,00"}},
             {"payment.csv", full_payment_rows()}},
            {"Error: businesscases.csv: skipped cash_statement.business_cases[0] of @PATH@: amounts_per_vat_id "
             "is missing"},
            {"businesscases.csv: skipped cash_statement.business_cases[0] of @PATH@: amounts_per_vat_id is "
             "missing"}},
        FailureCase{
            "NullAmountOfAVatKey",
            {{R"("excl_vat": 10, )", R"("excl_vat": null, )"}},
            {{"businesscases.csv",
              {"Umsatz;Waren;11;1;1.234,50;1.037,39;197,11", "Pfand;;;5;5,00;4,50;0,50",
               "None;ohne Typ;;7;-0,00;2,50;0,00"}}},
            {"Error: businesscases.csv: skipped cash_statement.business_cases[0].amounts_per_vat_id[1] of @PATH@: "
             "excl_vat is null, not a number"},
            {"businesscases.csv: skipped cash_statement.business_cases[0].amounts_per_vat_id[1] of @PATH@: "
             "excl_vat is null, not a number"}},
        FailureCase{
            "MissingAmountOfAVatKey",
            {{R"("incl_vat": 5, )", ""}},
            {{"businesscases.csv",
              {"Umsatz;Waren;11;1;1.234,50;1.037,39;197,11", "Umsatz;Waren;11;2;10,70;10,00;0,70",
               "None;ohne Typ;;7;-0,00;2,50;0,00"}}},
            {"Error: businesscases.csv: skipped cash_statement.business_cases[1].amounts_per_vat_id[0] of @PATH@: "
             "incl_vat is missing"},
            {}},
        FailureCase{"NoBusinessCases",
                    {{R"("business_cases": [)", R"("cases": [)"}},
                    {{"businesscases.csv", {}},
                     {"cash_per_currency.csv", {"EUR;62,50", "CHF;37,50"}},
                     {"payment.csv", full_payment_rows()}},
                    {"Error: businesscases.csv: skipped cash_statement.business_cases of @PATH@: business_cases is "
                     "missing"},
                    {"businesscases.csv: skipped cash_statement.business_cases of @PATH@: business_cases is missing"}},
        FailureCase{"BusinessCaseThatIsNoObject",
                    {{R"({"type": "Rabatt", "amounts_per_vat_id": []})", "null"}},
                    {{"businesscases.csv", kAllBusinessCaseRows}},
                    {"Error: businesscases.csv: skipped cash_statement.business_cases[2] of @PATH@: the entry is null, "
                     "not an object"},
                    {}},
        FailureCase{
            "PaymentTypeWithoutAmount",
            {{R"({"type": "Bar", "name": "Bargeld", "amount": 62.5})", R"({"type": "Bar", "name": "Bargeld"})"}},
            {{"payment.csv", {"Unbar;Karte;20,00", "bar;;1,00", "Bar;Franken;37,50"}}},
            {"Error: payment.csv: skipped cash_statement.payment.payment_types[0] of @PATH@: amount is missing"},
            {"payment.csv: skipped cash_statement.payment.payment_types[0] of @PATH@: amount is missing"}},
        FailureCase{
            "PaymentTypeWithNullAmount",
            {{R"("name": "Karte", "amount": 20)", R"("name": "Karte", "amount": null)"}},
            {{"payment.csv", {"Bar;Bargeld;62,50", "bar;;1,00", "Bar;Franken;37,50"}}},
            {"Error: payment.csv: skipped cash_statement.payment.payment_types[1] of @PATH@: amount is null, not "
             "a number"},
            {}},
        FailureCase{"PaymentTypesThatAreNoList",
                    {{R"("payment_types": [)", R"("payment_types": {"list": [)"},
                     {R"("amount": 37.5}
      ])",
                      R"("amount": 37.5}
      ]})"}},
                    {{"payment.csv", {}}},
                    {"Error: payment.csv: skipped cash_statement.payment.payment_types of @PATH@: payment_types is an "
                     "object, not a list"},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The amount becomes a list holding the right number. It must be refused before anything is fed,
// so 62.5 is missing from the totals while the closing's 100 and the later 37.5 still arrive.
TEST(CashStatement, ASkippedCashPaymentTypeFeedsNothing) {
  TempDir tmp;
  auto out =
      convert_closing_level(tmp, edited(full_closing(), {{R"({"type": "Bar", "name": "Bargeld", "amount": 62.5})",
                                                          R"({"type": "Bar", "name": "Bargeld", "amount": [62.5]})"}}));
  EXPECT_EQ(out.cash_totals(), "100\n37.5\n");
}

}  // namespace
}  // namespace pc
