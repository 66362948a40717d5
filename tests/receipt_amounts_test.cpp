/*
 * Runs a standard receipt with small text changes through the conversion and checks three of its
 * record groups: VAT totals, payments and the signature record. Each case replaces a piece of the
 * receipt's JSON, and run_receipts gives back the rows by file, the console output and the run
 * log. The VAT and payment groups write one row per list element and stop at the first element
 * they cannot write, keeping the rows before it. The signature group writes one row or none. The
 * replaced pieces are matched as text, so they have to agree with the receipt's wording, spaces
 * and line breaks included.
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
using test::Replacements;
using test::run_receipts;

std::string text_form_of(const std::string& json) { return text_form(Document::parse(json)->root()); }

// A group of a receipt's data part with its own guard: what it writes, and
// what it reports about the element that stopped it.
struct GroupCase {
  const char* name;
  // Text replacements made in the standard receipt; an empty list runs it unchanged.
  Replacements changes;
  std::vector<std::string> rows;  // after the closing key
  const char* console;            // the whole console output
  const char* warning;            // the run log record, empty for none
};

std::ostream& operator<<(std::ostream& os, const GroupCase& c) { return os << c.name; }

// Puts the closing key in front of each expected row. No separator is added here, so kKey has to
// end with its own.
std::vector<std::string> keyed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(kKey + r);
  return out;
}

// Shared by the VAT and payment suites, which differ just in the file they look at.
void expect_group(const GroupCase& c, OutFile file) {
  auto out = run_receipts({receipt(c.changes)});
  EXPECT_EQ(out.of(file), keyed(c.rows));
  // The whole console is compared, so a case that expects an empty text also proves that the group
  // printed nothing.
  EXPECT_EQ(out.console, c.console);
  // The log is looked at only when the case gives a record. With an empty text the console alone
  // carries the expectation, as in NullAmount.
  if (*c.warning) {
    // The leading " - " and the line feed pin both ends of the message, so a longer or cut record
    // does not match.
    EXPECT_TRUE(contains(out.log, " - " + std::string(c.warning) + "\n")) << out.log;
  }
  // A failing group never costs the rest of the receipt.
  EXPECT_EQ(out.of(OutFile::lines).size(), 1u);
  // The signature record is a group of its own and must still be written when the VAT or payment
  // group has stopped.
  EXPECT_EQ(out.of(OutFile::transactions_tse).size(), 1u);
}

// ---------------------------------------------------------------------------
// transactions_vat.csv

class ReceiptVatTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ReceiptVatTest, OneRowPerTotalUntilOneCannotBeWritten) { expect_group(GetParam(), OutFile::transactions_vat); }

// The piece of the standard receipt that the VAT cases replace. It runs on into the next key,
// "payment_types", so every replacement has to put that key back.
const char* kTotals = R"("amounts_per_vat_id": [{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}],
  "payment_types")";

// Takes a JSON value as text, not necessarily a list: NotAList passes 12. The line break and the
// following key are restored to keep the receipt valid JSON.
Replacements totals(const std::string& list) {
  return {{kTotals, "\"amounts_per_vat_id\": " + list + ",\n  \"payment_types\""}};
}

// Amounts are written with two decimals in German form, 1234.5 as 1.234,50 and -1 as -1,00, and an
// id may be a number or a text. In the second case the first total is written, the second lacks
// "vat" and ends the group, and the complete third one yields no row. A missing net amount is not
// worked out from the others. The message quotes the element that stopped the group, or the value
// itself when it is no list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiptVatTest,
    ::testing::Values(
        GroupCase{"AllTotals",
                  totals(R"([{"id": 1, "incl_vat": 1234.5, "excl_vat": 1037.39, "vat": 197.11},
                             {"id": "2", "incl_vat": -1.07, "excl_vat": -1, "vat": -0.07}])"),
                  {"T-17;1;1.234,50;1.037,39;197,11", "T-17;2;-1,07;-1,00;-0,07"},
                  "",
                  ""},
        GroupCase{"SecondWithoutVatStopsTheGroup",
                  totals(R"([{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9},
                             {"id": 2, "incl_vat": 10.7, "excl_vat": 10.0},
                             {"id": 5, "incl_vat": 1.0, "excl_vat": 1.0, "vat": 0.0}])"),
                  {"T-17;1;11,90;10,00;1,90"},
                  "DEBUG: EXCEPTION: 8: missing key 'vat'\n"
                  "Error: Bonkopf_UST Info missing at :{'id': 2, 'incl_vat': 10.7, 'excl_vat': 10.0}\n",
                  "Bonkopf_UST Info missing at :{'id': 2, 'incl_vat': 10.7, 'excl_vat': 10.0}"},
        GroupCase{"GrossOnlyIsNotCompleted",
                  totals(R"([{"id": 1, "incl_vat": 11.9}])"),
                  {},
                  "DEBUG: EXCEPTION: 8: missing key 'excl_vat'\n"
                  "Error: Bonkopf_UST Info missing at :{'id': 1, 'incl_vat': 11.9}\n",
                  "Bonkopf_UST Info missing at :{'id': 1, 'incl_vat': 11.9}"},
        GroupCase{"NullAmount",
                  totals(R"([{"id": 1, "incl_vat": null, "excl_vat": 10.0, "vat": 1.9}])"),
                  {},
                  "DEBUG: EXCEPTION: 8: amount is None\n"
                  "Error: Bonkopf_UST Info missing at :{'id': 1, 'incl_vat': None, 'excl_vat': 10.0, 'vat': 1.9}\n",
                  ""},
        GroupCase{"NotAList",
                  totals("12"),
                  {},
                  "DEBUG: EXCEPTION: 8: amounts_per_vat_id is not a list: 12\n"
                  "Error: Bonkopf_UST Info missing at :12\n",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// datapayment.csv

class ReceiptPaymentTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(ReceiptPaymentTest, OneRowPerPaymentUntilOneCannotBeWritten) { expect_group(GetParam(), OutFile::datapayment); }

// Replaces the receipt's single cash payment of 11.9, key and list together.
Replacements payments(const std::string& list) {
  return {{R"("payment_types": [{"type": "Bar", "amount": 11.9}])", "\"payment_types\": " + list}};
}

// Missing and null are told apart: without currency_code the row gets EUR and without
// foreign_amount an empty cell, but a foreign_amount of null ends the group.
// WithoutAmountStopsTheGroup has three payments; the 1,90 is written, the second has no amount,
// and the 10 after it is not reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiptPaymentTest,
    ::testing::Values(
        GroupCase{"DefaultsForCurrencyAndForeignAmount", {}, {"T-17;Bar;;EUR;;11,90"}, "", ""},
        GroupCase{"ForeignCurrency",
                  payments(R"([{"type": "Bar", "name": "Bargeld CHF", "currency_code": "CHF",
                               "foreign_amount": 12.0, "amount": 12.24}])"),
                  {"T-17;Bar;Bargeld CHF;CHF;12,00;12,24"},
                  "",
                  ""},
        GroupCase{"WithoutAmountStopsTheGroup",
                  payments(R"([{"type": "Unbar", "amount": 1.9}, {"type": "Bar"}, {"type": "Bar", "amount": 10}])"),
                  {"T-17;Unbar;;EUR;;1,90"},
                  "DEBUG: EXCEPTION: 9: amount is missing\n"
                  "Error: Payment types information missing at:{'type': 'Bar'}\n",
                  "Payment types information missing at:{'type': 'Bar'}"},
        GroupCase{
            "NullForeignAmount",
            payments(R"([{"type": "Bar", "foreign_amount": null, "amount": 11.9}])"),
            {},
            "DEBUG: EXCEPTION: 9: amount is None\n"
            "Error: Payment types information missing at:{'type': 'Bar', 'foreign_amount': None, 'amount': 11.9}\n",
            ""},
        GroupCase{"WithoutType",
                  payments(R"([{"amount": 11.9}])"),
                  {},
                  "DEBUG: EXCEPTION: 9: missing key 'type'\n"
                  "Error: Payment types information missing at:{'amount': 11.9}\n",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// transactions_tse.csv

const char* kFinish =
    R"("finish_transaction": {"log_time": "L2", "process_type": "Kassenbeleg-V1", "signature_counter": 42,
                          "signature": "SIG"})";

// Swaps the whole object under "finish_transaction" and keeps the key.
Replacements finish(const std::string& object) { return {{kFinish, "\"finish_transaction\": " + object}}; }

struct SignatureCase {
  const char* name;
  Replacements changes;
  std::vector<std::string> rows;
  // Doubles as the switch between the two outcomes: with a text the report is checked on console
  // and log, with an empty one the console must stay silent.
  const char* description;  // of the site 16 report, empty when the row is written
};

std::ostream& operator<<(std::ostream& os, const SignatureCase& c) { return os << c.name; }

class ReceiptSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(ReceiptSignatureTest, WritesTheSignatureRecordOrNamesTheReceipt) {
  const auto& c = GetParam();
  // Kept in a variable because the expected log record quotes the complete receipt in its text
  // form.
  const std::string transaction = receipt(c.changes);
  auto out = run_receipts({transaction});
  // For the failing cases the list is empty, which means no partial row may be written.
  EXPECT_EQ(out.of(OutFile::transactions_tse), keyed(c.rows));
  if (*c.description) {
    // The console does not quote the receipt; the run log does.
    EXPECT_EQ(out.console,
              "DEBUG: EXCEPTION: 16: " + std::string(c.description) + "\nError: Transaction Security info missing\n");
    EXPECT_TRUE(contains(out.log, " - Transaction Security info missing in " + text_form_of(transaction) + "\n"));
  } else {
    EXPECT_EQ(out.console, "");
  }
}

// error_description and process_data are optional and leave their cells empty. The signature is
// required as a key but may be null, which is written as None. A text holding ";" is put in double
// quotes. NoTse renames the key "tse" so that the object is still there under a name nobody looks
// up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiptSignatureTest,
    ::testing::Values(
        SignatureCase{"OptionalValuesEmpty", {}, {"T-17;1;5;L1;L2;Kassenbeleg-V1;42;SIG;;"}, ""},
        SignatureCase{"AllValues",
                      finish(R"({"log_time": "L2", "process_type": "Kassenbeleg-V1", "signature_counter": 42,
                                 "signature": null, "error_description": "TSE; offline", "process_data": "Beleg^1.00"})"),
                      {"T-17;1;5;L1;L2;Kassenbeleg-V1;42;None;\"TSE; offline\";Beleg^1.00"},
                      ""},
        SignatureCase{"NoTse", {{R"("security": {"tse": {)", R"("security": {"tsx": {)"}}, {}, "missing key 'tse'"},
        SignatureCase{"WithoutSignature",
                      finish(R"({"log_time": "L2", "process_type": "Kassenbeleg-V1", "signature_counter": 42})"),
                      {},
                      "missing key 'signature'"},
        SignatureCase{"StartNotAnObject",
                      {{R"("start_transaction": {"log_time": "L1"})", R"("start_transaction": "L1")"}},
                      {},
                      "'start_transaction' is not an object"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
