/*
 * Converts one or two small receipts at a time with run_receipts and compares the rows written for
 * receipt lines, their VAT splits and their references, along with the console text and the run
 * log. The inputs start from the shared test receipt, whose line list is found as text (kLines)
 * and replaced by the list of the case. Expected rows are written without the common key, which
 * keyed puts in front before the comparison. The parameterised suites cover columns, business case
 * types, unusable lines and references; the two plain tests at the end cover VAT amounts computed
 * from a gross.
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

// Messages quote input values in this form, for instance {'id': 1} for {"id": 1}. The expected
// text is built with the same function, so the tests that use it check which value is quoted and
// not how it is formatted.
std::string text_form_of(const std::string& json) { return text_form(Document::parse(json)->root()); }

// An empty list stays empty, so a case without rows expects an empty file and not a lone key.
std::vector<std::string> keyed(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(kKey + r);
  return out;
}

// Serves as the search text for replacing the receipt's lines, so its blanks and line breaks have
// to agree with the receipt character for character. The last brace closes the object around the
// list, not the list itself.
const char* kLines = R"("lines": [{"id": 1, "business_case": {"type": "Umsatz",
               "amounts_per_vat_id": [{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}]},
             "text": "Brot", "item": {"number": "A1", "quantity": 1, "price_per_unit": 11.9,
                                      "group_id": "G1", "group_name": "Backwaren"}}]})";

// The test receipt with these lines (a JSON list) instead of its own.
std::string with_lines(const std::string& lines, const Replacements& head_changes = {}) {
  Replacements changes = head_changes;
  // The brace at the end puts back the one that kLines takes out with it; without it the receipt
  // would no longer be valid JSON.
  changes.push_back({kLines, "\"lines\": " + lines + "}"});
  return receipt(changes);
}

// Leaves out factor and measure on purpose: the row then shows their defaults,
// 2,000;1,000;stück;1,50.
const std::string kItem = R"("item": {"number": "A1", "quantity": 2, "price_per_unit": 1.5, "group_id": "G1",
                                        "group_name": "Backwaren"})";
// Carries gross, net and VAT (3.0 = 2.8 + 0.2), so the split is written as given:
// 2;3,00;2,80;0,20. An entry with a gross but no net has its amounts computed instead.
const std::string kBusinessCase =
    R"("business_case": {"type": "Umsatz", "amounts_per_vat_id": [{"id": 2, "incl_vat": 3.0, "excl_vat": 2.8, "vat": 0.2}]})";

// A line with the given id, business case and item texts.
std::string line(const std::string& rest) { return R"({"id": 1, "text": "Brot", )" + rest + "}"; }

// ---------------------------------------------------------------------------
// lines.csv

struct LineRowCase {
  // Becomes part of the test's name, so it has to be unique in the suite and made of letters,
  // digits or underscores.
  const char* name;
  std::string lines;
  Replacements head_changes;
  std::vector<std::string> rows;
};

// Lets GoogleTest print the case by name in a failure; without it the struct would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const LineRowCase& c) { return os << c.name; }

class LineRowTest : public ::testing::TestWithParam<LineRowCase> {};

TEST_P(LineRowTest, WritesTheArticleLineAsItsColumnsRead) {
  auto out = run_receipts({with_lines(GetParam().lines, GetParam().head_changes)});
  EXPECT_EQ(out.of(OutFile::lines), keyed(GetParam().rows)) << out.console;
}

// An absent voucher, name or gtin leaves its column empty, while absent in-house and storno flags,
// factor and measure read 1, 0, 1,000 and stück. Numbers get a decimal comma and a thousands dot:
// 1234.5 becomes 1.234,50 and -1.5 becomes -1,500. The id P;1 is quoted because it holds the
// column separator. With {} as the head's terminal the row names KASSE-01. A head flag given as
// the text "falsch" counts as 0 for both lines, although the second line says true itself.
INSTANTIATE_TEST_SUITE_P(
    Columns, LineRowTest,
    ::testing::Values(
        LineRowCase{"Defaults",
                    "[" + line(kBusinessCase + ", " + kItem) + "]",
                    {},
                    {"T-17;1;;Brot;POS-2;Umsatz;;1;0;;A1;;G1;Backwaren;2,000;1,000;stück;1,50"}},
        LineRowCase{"AllValues",
                    R"([{"id": "P;1", "text": "Brot", "voucher_id": "V-9", "storno": true,
                        "business_case": {"type": "Pfand", "name": "Pfand Kiste"},
                        "item": {"number": 9001, "gtin": "4001", "quantity": -1.5, "quantity_factor": 0.5,
                                 "quantity_measure": "Kiste", "price_per_unit": 1234.5, "group_id": "G9",
                                 "group_name": "Pfand"}}])",
                    {{R"("type": "Beleg",)", R"("type": "Beleg", "in_house": false,)"}},
                    {"T-17;\"P;1\";V-9;Brot;POS-2;Pfand;Pfand Kiste;0;1;;9001;4001;G9;Pfand;-1,500;0,500;Kiste;"
                     "1.234,50"}},
        LineRowCase{"TerminalOfTheDocumentWhenTheHeadHasNone",
                    "[" + line(kBusinessCase + ", " + kItem) + "]",
                    {{R"({"id": "POS-2"})", "{}"}},
                    {"T-17;1;;Brot;KASSE-01;Umsatz;;1;0;;A1;;G1;Backwaren;2,000;1,000;stück;1,50"}},
        // The in-house flag is the head's, for every line of the receipt.
        LineRowCase{"InHouseOfTheHeadOnEveryLine",
                    R"([{"id": 1, "text": "a", "business_case": {"type": "Umsatz"}, )" + kItem +
                        R"(}, {"id": 2, "text": "b", "in_house": true, "business_case": {"type": "Umsatz"}, )" + kItem +
                        "}]",
                    {{R"("type": "Beleg",)", R"("type": "Beleg", "in_house": "falsch",)"}},
                    {"T-17;1;;a;POS-2;Umsatz;;0;0;;A1;;G1;Backwaren;2,000;1,000;stück;1,50",
                     "T-17;2;;b;POS-2;Umsatz;;0;0;;A1;;G1;Backwaren;2,000;1,000;stück;1,50"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TypeCase {
  const char* type;
  bool article_line;
};

std::ostream& operator<<(std::ostream& os, const TypeCase& c) { return os << c.type; }

class BusinessCaseTypeTest : public ::testing::TestWithParam<TypeCase> {};

// The VAT split and the article line are decided separately: a Rabatt line gives its row
// 1;2;3,00;2,80;0,20 but none in lines.csv.
TEST_P(BusinessCaseTypeTest, OnlySalesAndDepositsGiveAnArticleLine) {
  const std::string bc = std::string(R"("business_case": {"type": ")") + GetParam().type +
                         R"(", "amounts_per_vat_id": [{"id": 2, "incl_vat": 3.0, "excl_vat": 2.8, "vat": 0.2}]})";
  auto out = run_receipts({with_lines("[" + line(bc + ", " + kItem) + "]")});
  EXPECT_EQ(out.of(OutFile::lines_vat), keyed({"T-17;1;2;3,00;2,80;0,20"})) << "every type has its VAT split";
  EXPECT_EQ(out.of(OutFile::lines).size(), GetParam().article_line ? 1u : 0u);
  // A type without an article line is a normal case and must not be reported.
  EXPECT_EQ(out.console, "");
}

// The lower-case umsatz shows that types are compared exactly, letter case included. The type
// doubles as the test name, so a type with a blank or a hyphen could not be listed here as it
// stands.
INSTANTIATE_TEST_SUITE_P(Types, BusinessCaseTypeTest,
                         ::testing::Values(TypeCase{"Umsatz", true}, TypeCase{"Pfand", true},
                                           TypeCase{"PfandRueckzahlung", true},
                                           TypeCase{"MehrzweckgutscheinUmsatz", true}, TypeCase{"Rabatt", false},
                                           TypeCase{"umsatz", false}, TypeCase{"Aufschlag", false}),
                         [](const auto& info) { return std::string(info.param.type); });

// ---------------------------------------------------------------------------
// Lines that cannot be used whole: what is written, and what is said.

struct LineProblemCase {
  const char* name;
  std::string lines;
  std::vector<std::string> lines_vat;
  std::vector<std::string> article_lines;
  std::string console;     // "<transaction>" stands for the receipt's text form
  std::string warning;     // run log record, empty for none
  bool abandoned = false;  // the receipt is given up: no signature row
};

std::ostream& operator<<(std::ostream& os, const LineProblemCase& c) { return os << c.name; }

// The two console lines of a receipt that is given up: the reason, then the receipt itself. The
// placeholder is filled in by the test, which knows the receipt's text.
std::string abandoned_with(const std::string& description) {
  return "DEBUG: EXCEPTION: 17: " + description +
         "\nInfo: Could not create all files for the following Transaction: <transaction>\n";
}

class LineProblemTest : public ::testing::TestWithParam<LineProblemCase> {};

TEST_P(LineProblemTest, SkipsWhatCannotBeWrittenAndNamesIt) {
  const auto& c = GetParam();
  // Kept in a variable because the same text is needed twice, as input and for the message that
  // quotes the whole receipt.
  const std::string transaction = with_lines(c.lines);
  auto out = run_receipts({transaction});
  // Checked apart from the article rows, since a line can lose its article row and still keep its
  // VAT rows.
  EXPECT_EQ(out.of(OutFile::lines_vat), keyed(c.lines_vat));
  EXPECT_EQ(out.of(OutFile::lines), keyed(c.article_lines));
  std::string console = c.console;
  test::replace_all(console, "<transaction>", text_form_of(transaction));
  EXPECT_EQ(out.console, console);
  // The run holds a single receipt, so an empty file means that this receipt got no signature row.
  // A skipped line must not cost the receipt its signature; an abandoned receipt has none.
  EXPECT_EQ(out.of(OutFile::transactions_tse).empty(), c.abandoned);
  // An empty warning means that the log is not checked, not that it has to be empty.
  if (!c.warning.empty()) {
    // The separator in front and the line break behind pin down both ends of the message, so a
    // record with further text after it does not pass.
    EXPECT_TRUE(contains(out.log, " - " + c.warning + "\n")) << out.log;
  }
}

// Placed after a faulty line, it shows whether the conversion went on: its rows appear when just
// the faulty line was skipped and are absent when the receipt was abandoned. It is built at
// start-up from kBusinessCase and kItem, so it has to stay below them.
const std::string kGoodLine = R"({"id": 2, "text": "b", )" + kBusinessCase + ", " + kItem + "}";
const std::string kGoodVat = "T-17;2;2;3,00;2,80;0,20";
const std::string kGoodArticle = "T-17;2;;b;POS-2;Umsatz;;1;0;;A1;;G1;Backwaren;2,000;1,000;stück;1,50";

INSTANTIATE_TEST_SUITE_P(
    Cases, LineProblemTest,
    ::testing::Values(
        LineProblemCase{"LineWithoutId",
                        R"([{"text": "a", "business_case": {"type": "Umsatz"}}, )" + kGoodLine + "]",
                        {kGoodVat},
                        {kGoodArticle},
                        "DataError: Missformated line{'text': 'a', 'business_case': {'type': 'Umsatz'}}\n",
                        "Missformated line{'text': 'a', 'business_case': {'type': 'Umsatz'}}"},
        LineProblemCase{"BusinessCaseWithoutType",
                        R"([{"id": 1, "business_case": {"name": "x"}}, )" + kGoodLine + "]",
                        {kGoodVat},
                        {kGoodArticle},
                        "DataError: Business_case missing{'name': 'x'}\n",
                        "Business_case missing{'name': 'x'}"},
        LineProblemCase{"ArticleLineWithoutText",
                        R"([{"id": 1, )" + kBusinessCase + ", " + kItem + "}, " + kGoodLine + "]",
                        {"T-17;1;2;3,00;2,80;0,20", kGoodVat},
                        {kGoodArticle},
                        "Error: lines.csv: no row for line T-17/1, it has no 'text'\n",
                        "lines.csv: no row for line T-17/1, it has no 'text'"},
        LineProblemCase{"ItemWithoutGroupName",
                        "[" + line(kBusinessCase + R"(, "item": {"number": "A1", "quantity": 2, "price_per_unit": 1.5,
                                                                  "group_id": "G1"})") +
                            ", " + kGoodLine + "]",
                        {"T-17;1;2;3,00;2,80;0,20", kGoodVat},
                        {kGoodArticle},
                        "DataError: item field missing id: 17\nitem:\n"
                        "{'number': 'A1', 'quantity': 2, 'price_per_unit': 1.5, 'group_id': 'G1'}\n",
                        "item field missing id: 17\nitem:\n"
                        "{'number': 'A1', 'quantity': 2, 'price_per_unit': 1.5, 'group_id': 'G1'}"},
        LineProblemCase{"VatEntryWithOnlyAnId",
                        "[" +
                            line(R"("business_case": {"type": "Umsatz", "amounts_per_vat_id": [{"id": 1},
                                      {"id": 2, "incl_vat": 3.0, "excl_vat": 2.8, "vat": 0.2}]}, )" +
                                 kItem) +
                            "]",
                        {"T-17;1;2;3,00;2,80;0,20"},
                        {"T-17;1;;Brot;POS-2;Umsatz;;1;0;;A1;;G1;Backwaren;2,000;1,000;stück;1,50"},
                        "Error: Vat type not complete: {'id': 1}\n",
                        "Vat type not complete: {'id': 1}"},
        // Failures the lines cannot take abandon the rest of the receipt.
        LineProblemCase{"TypeThatIsNoText",
                        "[" +
                            line(R"("business_case": {"type": 5, "amounts_per_vat_id": [{"id": 2, "incl_vat": 3.0,
                                      "excl_vat": 2.8, "vat": 0.2}]}, )" +
                                 kItem) +
                            ", " + kGoodLine + "]",
                        {"T-17;1;2;3,00;2,80;0,20"},
                        {},
                        abandoned_with("business case type is not a text: 5"),
                        "",
                        true},
        LineProblemCase{"LineThatIsANumber",
                        "[" + kGoodLine + ", 7, " + kGoodLine + "]",
                        {kGoodVat},
                        {kGoodArticle},
                        abandoned_with("line is not an object: 7"),
                        "",
                        true},
        LineProblemCase{
            "NullGrossOfAMinimalEntry",
            "[" + kGoodLine + ", " +
                line(R"("business_case": {"type": "Umsatz", "amounts_per_vat_id": [{"id": 1, "incl_vat": null}]})") +
                "]",
            {kGoodVat},
            {kGoodArticle},
            abandoned_with("gross amount is not a number: None"),
            "",
            true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Line references resolve through MAPPING, or keep the id as given.

struct LineReferenceCase {
  const char* name;
  std::string references;  // the line's `references`
  std::vector<std::string> rows;
  // Holds what is printed before the message about the missing text, which the test adds itself.
  // <line> marks where the referring line's text form goes.
  std::string console;
};

std::ostream& operator<<(std::ostream& os, const LineReferenceCase& c) { return os << c.name; }

class LineReferenceTest : public ::testing::TestWithParam<LineReferenceCase> {};

TEST_P(LineReferenceTest, WritesTheFirstReferenceOfTheLine) {
  const auto& c = GetParam();
  // The line has neither text nor item, so it gives a reference and a VAT row but no article row.
  const std::string referring_line = R"({"id": 1, "references": )" + c.references + ", " + kBusinessCase + "}";
  const std::string referring = test::receipt_number(18, {{kLines, "\"lines\": [" + referring_line + "]}"}});
  // The plain receipt T-17 is part of the run so that the Known case has something to refer to;
  // the referring receipt is T-18.
  auto out = run_receipts({receipt(), referring});
  EXPECT_EQ(out.of(OutFile::references), keyed(c.rows));
  // The referring line has no text, which is named after its reference.
  std::string console = c.console + "Error: lines.csv: no row for line T-18/1, it has no 'text'\n";
  test::replace_all(console, "<line>", text_form_of(referring_line));
  EXPECT_EQ(out.console, console);
  // The plain receipt comes first, so the last VAT row belongs to the referring one. It has to be
  // there even when the reference could not be written.
  EXPECT_EQ(out.of(OutFile::lines_vat).back(), kKey + "T-18;1;2;3,00;2,80;0,20") << "the line goes on";
}

// A known id is replaced by the receipt's number, T-17 by 17, and the second reference in that
// list is ignored. The text "17" gives the same column by another way: it is no known id, so it is
// kept as given and a message is printed. Absent name, date, register and closing leave empty
// columns. An empty list or a missing type gives a message and no row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReferenceTest,
    ::testing::Values(
        LineReferenceCase{"Known",
                          R"([{"type": "Transaktion", "name": "Storno", "date": "D", "cash_register_id": "K",
                               "cash_point_closing": 6, "id": "T-17"}, {"type": "X", "id": "T-18"}])",
                          {"T-18;1;Transaktion;Storno;D;K;6;17"},
                          ""},
        LineReferenceCase{"UnknownNumericIdKept",
                          R"([{"type": "Transaktion", "id": 58399}])",
                          {"T-18;1;Transaktion;;;;;58399"},
                          "DEBUG: EXCEPTION: 11: no transaction with the id 58399\n"
                          "Error: Warning: REF_Bon ID mapping to Number not possible for the Ref_bon_id :58399\n"
                          " Will keep it as it is. The line of interest is:\n <line>\n\n"},
        LineReferenceCase{"UnknownTextIdKept",
                          R"([{"type": "Transaktion", "id": "17"}])",
                          {"T-18;1;Transaktion;;;;;17"},
                          "DEBUG: EXCEPTION: 11: no transaction with the id 17\n"
                          "Error: Warning: REF_Bon ID mapping to Number not possible for the Ref_bon_id :17\n"
                          " Will keep it as it is. The line of interest is:\n <line>\n\n"},
        LineReferenceCase{"EmptyList",
                          "[]",
                          {},
                          "DEBUG: EXCEPTION: 12: references is not a list with an element: []\n"
                          "Error: Transaction Data Line Reference missing Variables<line>\n"},
        LineReferenceCase{"WithoutType",
                          R"([{"id": "T-17"}])",
                          {},
                          "DEBUG: EXCEPTION: 12: missing key 'type'\n"
                          "Error: Transaction Data Line Reference missing Variables<line>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Minimal VAT entries are split by calcVat.

TEST(Lines, AMinimalVatEntryIsSplitByItsKeyAndItsOwnVatIgnored) {
  // Entries without a net amount are computed from the gross. For id 1, 10 / 1.19 = 8.403 gives
  // 8,40 net and 1,60 VAT, and the stated 5.0 is not used. The text "1" is resolved by its last
  // character and gives the same row. For id 21, 11.6 / 1.16 gives 10,00 and 1,60.
  const std::string bc = R"("business_case": {"type": "Umsatz", "amounts_per_vat_id": [
      {"id": 1, "incl_vat": 10, "vat": 5.0}, {"id": "1", "incl_vat": 10}, {"id": 21, "incl_vat": 11.6}]})";
  auto out = run_receipts({with_lines("[" + line(bc + ", " + kItem) + "]")});
  EXPECT_EQ(out.of(OutFile::lines_vat),
            keyed({"T-17;1;1;10,00;8,40;1,60", "T-17;1;1;10,00;8,40;1,60", "T-17;1;21;11,60;10,00;1,60"}));
  // The key given as text is noted in the log alone, not on the console.
  EXPECT_EQ(out.console, "");
  EXPECT_TRUE(contains(out.log,
                       " - Invalid Vat Id: 1 Reommended to look into this if problems occur. "
                       "Will try last character.\n"))
      << "the key given as text";
}

// A net and VAT computed from a gross of more digits than a double keeps
// would be off in their last digits: the receipt is left out, named.
TEST(Lines, AGrossBeyondADoubleIsNotSplit) {
  // The amount has 20 significant digits, while a double holds 15 to 17.
  const std::string bc = R"("business_case": {"type": "Umsatz", "amounts_per_vat_id": [
      {"id": 1, "incl_vat": 1234567890123456789.5}]})";
  auto out = run_receipts({with_lines("[" + line(bc + ", " + kItem) + "]")});
  EXPECT_TRUE(out.of(OutFile::lines_vat).empty());
  // Console and log are searched together, so the test does not fix which of the two carries the
  // message.
  EXPECT_TRUE(contains(out.console + out.log,
                       "gross amount 1234567890123456789.5 holds more digits than a computed net and VAT keep"))
      << out.console << out.log;
}

}  // namespace
}  // namespace pc
