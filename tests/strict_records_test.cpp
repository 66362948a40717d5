// The strict form's records of a real closing's positions, through whole
// runs: every line whatever its business case, the buyer, the purchaser
// agency, a failed signature module, the in-house flags, the terminal, the
// official payment types, the VAT derivation by the closing's day, and no
// placeholder for what the input lacks. Each case changes the one receipt
// fixture in one place and names the exact rows the file gets. Classic
// keeps its rows; the export check's notes count what it cannot write.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "after_run/export_check/check_rules.h"
#include "after_run/export_check/export_validation.h"
#include "parser_console.h"
#include "report/run_log.h"
#include "transaction_support.h"

namespace pc {
namespace {

using test::closing_with;
using test::csv_lines;
using test::receipt;
using test::Replacements;
using test::TempDir;
using test::varied;
using test::write_file;

RunResult convert(const TempDir& tmp, const std::string& document, Profile profile) {
  write_file(tmp / "c.json", document);
  runlog::reset();
  ConversionRequest request{{tmp / "c.json"}, tmp / "out"};
  request.profile = profile;
  ::testing::internal::CaptureStdout();
  RunResult result = runParser(std::move(request));
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
  runlog::reset();
  return result;
}

std::vector<std::string> rows(const TempDir& tmp, OutFile file) {
  auto lines = csv_lines(tmp / ("out/" + std::string(spec_of(file).name)));
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

// Every row begins with the closing key of the fixture; receipt rows go on
// with the receipt's id.
const std::string kKey = "KASSE-01;2026-12-14T20:00:00+01:00;7;";
const std::string kBon = kKey + "T-17;";

// The fixture's line without its item (the key renamed, so it is absent).
const Replacements kNoItem{{R"(, "item": {"number")", R"(, "item_": {"number")"}};
const std::pair<std::string, std::string> kSerialNumber{
    R"({"id": "KASSE-01", "software": {})", R"({"id": "KASSE-01", "serial_number": "SN-1", "software": {})"};
const std::string kSaleCase = R"("business_case": {"type": "Umsatz",)";

Replacements with(Replacements changes, const Replacements& more) {
  changes.insert(changes.end(), more.begin(), more.end());
  return changes;
}

struct RecordCase {
  const char* name;
  Replacements document;  // changes of the closing (its receipt included)
  OutFile file;
  std::vector<std::string> strict;  // the exact rows
};

std::ostream& operator<<(std::ostream& os, const RecordCase& c) { return os << c.name; }

class StrictRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(StrictRecordTest, WritesExactlyTheseRows) {
  TempDir tmp;
  const RunResult result = convert(tmp, varied(closing_with({receipt()}), GetParam().document), Profile::strict);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(rows(tmp, GetParam().file), GetParam().strict);
}

INSTANTIATE_TEST_SUITE_P(
    Records, StrictRecordTest,
    ::testing::Values(
        // lines.csv: every line, the article columns only as the item gives them.
        RecordCase{"SaleWritesNoUnitOrFactorItsItemLacks",
                   {},
                   OutFile::lines,
                   {kBon + "1;;Brot;;Umsatz;;;0;0;A1;;G1;Backwaren;1,000;;;11,90"}},
        RecordCase{"UnitAndFactorAsTheItemGivesThem",
                   {{R"("group_name": "Backwaren"})",
                     R"("group_name": "Backwaren", "quantity_factor": 0.5, "quantity_measure": "kg", "gtin": "400"})"}},
                   OutFile::lines,
                   {kBon + "1;;Brot;;Umsatz;;;0;0;A1;400;G1;Backwaren;1,000;0,500;kg;11,90"}},
        RecordCase{"TipWithoutItem",
                   with(kNoItem, {{kSaleCase, R"("business_case": {"type": "TrinkgeldAN",)"}}),
                   OutFile::lines,
                   {kBon + "1;;Brot;;TrinkgeldAN;;;0;0;;;;;;;;"}},
        RecordCase{
            "SettledReceivableWithItsName",
            with(kNoItem, {{kSaleCase, R"("business_case": {"type": "Forderungsaufloesung", "name": "Rechnung",)"}}),
            OutFile::lines,
            {kBon + "1;;Brot;;Forderungsaufloesung;Rechnung;;0;0;;;;;;;;"}},
        RecordCase{"DiscountWithAnItemKeepsItsArticle",
                   {{kSaleCase, R"("business_case": {"type": "Rabatt",)"}},
                   OutFile::lines,
                   {kBon + "1;;Brot;;Rabatt;;;0;0;A1;;G1;Backwaren;1,000;;;11,90"}},
        RecordCase{"VoucherNumber",
                   with(kNoItem, {{kSaleCase, R"("business_case": {"type": "MehrzweckgutscheinKauf",)"},
                                  {R"("text": "Brot")", R"("text": "Brot", "voucher_id": "MZG-7")"}}),
                   OutFile::lines,
                   {kBon + "1;MZG-7;Brot;;MehrzweckgutscheinKauf;;;0;0;;;;;;;;"}},
        RecordCase{"LineWithoutTextIsLeftOut", {{R"("text": "Brot")", R"("text_": "Brot")"}}, OutFile::lines, {}},
        // The purchaser agency of the line's business case; 0 is the company's own.
        RecordCase{"AgencySale",
                   {{kSaleCase, R"("business_case": {"type": "Umsatz", "purchaser_agency_id": 1,)"}},
                   OutFile::lines,
                   {kBon + "1;;Brot;;Umsatz;;;0;1;A1;;G1;Backwaren;1,000;;;11,90"}},
        // In-house: the line's own flag before the head's, else nothing.
        RecordCase{"InHouseOfTheHead",
                   {{R"("type": "Beleg",)", R"("type": "Beleg", "in_house": true,)"}},
                   OutFile::lines,
                   {kBon + "1;;Brot;;Umsatz;;1;0;0;A1;;G1;Backwaren;1,000;;;11,90"}},
        RecordCase{"InHouseOfTheLineBeforeTheHead",
                   {{R"("type": "Beleg",)", R"("type": "Beleg", "in_house": true,)"},
                    {R"("text": "Brot")", R"("text": "Brot", "in_house": false)"}},
                   OutFile::lines,
                   {kBon + "1;;Brot;;Umsatz;;0;0;0;A1;;G1;Backwaren;1,000;;;11,90"}},
        // The terminal the receipt was recorded on, not the register.
        RecordCase{"RecordedOnATerminal",
                   {{R"("closing_cash_register": {"id": "POS-2"})",
                     R"("closing_cash_register": {"id": "POS-2", "slave_id": "MOBIL-1"})"}},
                   OutFile::lines,
                   {kBon + "1;;Brot;MOBIL-1;Umsatz;;;0;0;A1;;G1;Backwaren;1,000;;;11,90"}},
        // The buyer of the head.
        RecordCase{"Buyer",
                   {{R"("user": {"id": "U1", "name": "Ada"}})",
                     R"("user": {"id": "U1", "name": "Ada"}, "buyer": {"name": "Hafenamt", "buyer_export_id": "K-9",
                        "type": "Kunde", "vat_id_number": "DE812345678", "address": {"street": "Kai 1",
                        "postal_code": "78462", "city": "Konstanz", "country_code": "DEU"}}})"}},
                   OutFile::transactions,
                   {kBon + "17;Beleg;;;0;2026-12-14T09:00:00;2026-12-14T09:01:00;U1;Ada;11,90;Hafenamt;K-9;Kunde;"
                           "Kai 1;78462;Konstanz;DEU;DE812345678;"}},
        // A failed signature module: the row with its error, no signature.
        RecordCase{"SignatureModuleFailure",
                   {{R"("transaction_number": 5, "start_transaction": {"log_time": "L1"},)", ""},
                    {R"("log_time": "L2", )", ""},
                    {R"("signature_counter": 42,)", R"("error_description": "TSE ausgefallen",)"},
                    {R"("signature": "SIG")", R"("process_data": "PD")"}},
                   OutFile::transactions_tse,
                   {kBon + "1;;;;Kassenbeleg-V1;;;TSE ausgefallen;PD"}},
        RecordCase{"PaymentTypeOfTheOldDialect",
                   {{R"("payment_types": [{"type": "Bar", "amount": 11.9}])",
                     R"("payment_types": [{"type": "GuthabenKarte", "amount": 11.9}])"}},
                   OutFile::datapayment,
                   {kBon + "Guthabenkarte;;EUR;;11,90"}},
        RecordCase{"KeySevenDeclared",
                   {kSerialNumber,
                    {R"("vat_definitions": [])",
                     R"("vat_definitions": [{"id": 7, "percentage": 0, "description": "nicht ermittelbar"}])"}},
                   OutFile::cashregister,
                   {kKey + ";;SN-1;;;EUR;1"}},
        RecordCase{"KeySevenNotUsed", {kSerialNumber}, OutFile::cashregister, {kKey + ";;SN-1;;;EUR;0"}},
        RecordCase{"RegisterWithoutSerialNumberIsLeftOut", {}, OutFile::cashregister, {}},
        // No placeholder for what the input lacks.
        RecordCase{"CompanyWithoutVatId",
                   {{R"("vat_id_number": "DE123456789",)", ""}},
                   OutFile::cashpointclosing,
                   {kKey + "2026-12-14;2.3;B-1;B-9;Bäckerei Sonnenschein;Lindenweg 4;04109;Leipzig;DEU;231/123/45678;;"
                           "1234,50;100,00"}},
        RecordCase{"LocationWithoutVatId",
                   {{R"("vat_id_number": "DE123456789",)", ""}},
                   OutFile::location,
                   {kKey + "Bäckerei Sonnenschein;Lindenweg 4;04109;Leipzig;DEU;"}},
        RecordCase{"AgencyWithoutTaxNumber",
                   {{R"("software": {}, "vat_definitions": [])", R"("software": {}, "vat_definitions": [],
                       "purchaser_agencies": [{"id": 1, "name": "Linienbus", "vat_id_number": "DE315620787",
                       "address": {"street": "Bahnhofplatz 3", "postal_code": "78315", "city": "Radolfzell",
                       "country_code": "DEU"}}])"}},
                   OutFile::pa,
                   {kKey + "1;Linienbus;Bahnhofplatz 3;78315;Radolfzell;DEU;;DE315620787"}},
        RecordCase{"AgencyWithoutNameIsLeftOut",
                   {{R"("software": {}, "vat_definitions": [])", R"("software": {}, "vat_definitions": [],
                       "purchaser_agencies": [{"id": 1, "tax_number": "18042/55310", "address": {
                       "street": "Bahnhofplatz 3", "postal_code": "78315", "city": "Radolfzell",
                       "country_code": "DEU"}}])"}},
                   OutFile::pa,
                   {}},
        RecordCase{"BusinessCaseWithoutVatKeyIsLeftOut",
                   {{R"("business_cases": [])",
                     R"("business_cases": [{"type": "Umsatz", "amounts_per_vat_id": [
                          {"incl_vat": 1.0, "excl_vat": 1.0, "vat": 0.0}, {"id": 5, "incl_vat": 2.0, "excl_vat": 2.0,
                          "vat": 0.0}]}])"}},
                   OutFile::businesscases,
                   {kKey + "Umsatz;;0;5;2,00;2,00;0,00"}},
        RecordCase{"ReceiptWithoutUserIdKeepsItsRow",
                   {{R"("user": {"id": "U1", "name": "Ada"}})", R"("user": {"name": "Ada"}})"}},
                   OutFile::transactions,
                   {kBon + "17;Beleg;;;0;2026-12-14T09:00:00;2026-12-14T09:01:00;;Ada;11,90;;;;;;;;;"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Net and VAT of a gross alone, at the rate in force on the closing's day:
// the closing's own rate for the key first, else the table of keys.
struct DerivationCase {
  const char* name;
  const char* day;            // business day and creation day of the closing
  const char* key_and_gross;  // the line's VAT entry without net and VAT
  const char* definitions;    // vat_definitions
  std::string lines_vat;      // the row from UST_SCHLUESSEL on; empty: the receipt is left out
};

std::ostream& operator<<(std::ostream& os, const DerivationCase& c) { return os << c.name; }

class StrictDerivationTest : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(StrictDerivationTest, DerivesAtTheRateOfTheDay) {
  const auto& c = GetParam();
  std::string document =
      varied(closing_with({receipt({{R"([{"id": 1, "incl_vat": 11.9, "excl_vat": 10.0, "vat": 1.9}]},)",
                                     "[" + std::string(c.key_and_gross) + "]},"}})}),
             {{R"("vat_definitions": [])", std::string(R"("vat_definitions": )") + c.definitions}});
  test::replace_all(document, "2026-12-14", c.day);
  TempDir tmp;
  const RunResult result = convert(tmp, document, Profile::strict);
  ASSERT_TRUE(result.ok) << result.message;
  const auto written = rows(tmp, OutFile::lines_vat);
  if (c.lines_vat.empty()) {
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(rows(tmp, OutFile::transactions).empty()) << "the receipt is left out whole";
    ASSERT_EQ(result.left_out.size(), 1u);
    bool named = false;
    for (const auto& item : result.left_out[0].items)
      named = named || (item.where == "T-17" && test::contains(item.reason, "VAT key 9 has no rate on 2024-03-15"));
    EXPECT_TRUE(named);
    return;
  }
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].ends_with(";T-17;1;" + c.lines_vat)) << written[0];
}

INSTANTIATE_TEST_SUITE_P(
    Days, StrictDerivationTest,
    ::testing::Values(
        DerivationCase{"GeneralRateOfTheCutIn2020", "2020-11-14", R"({"id": 1, "incl_vat": 11.6})", "[]",
                       "1;11,60;10,00;1,60"},
        DerivationCase{"AverageRateOf2024", "2024-03-15", R"({"id": 3, "incl_vat": 10.84})", "[]",
                       "3;10,84;10,00;0,84"},
        DerivationCase{"TheClosingsOwnRateWins", "2020-11-14", R"({"id": 1, "incl_vat": 11.9})",
                       R"([{"id": 1, "percentage": 19, "description": "Regelsteuersatz"}])", "1;11,90;10,00;1,90"},
        DerivationCase{"KeyWithoutRateThatDay", "2024-03-15", R"({"id": 9, "incl_vat": 10.0})", "[]", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StrictDerivation, SubItemsTooAtTheRateOfTheDay) {
  std::string document = closing_with({receipt({{R"("group_name": "Backwaren"})",
                                                 R"("group_name": "Backwaren", "sub_items": [{"number": "Z1",
                                                   "quantity": 1, "amounts_per_vat_id": [{"id": 1, "incl_vat": 1.16}]}]})"}})});
  test::replace_all(document, "2026-12-14", "2020-11-14");
  TempDir tmp;
  ASSERT_TRUE(convert(tmp, document, Profile::strict).ok);
  const auto written = rows(tmp, OutFile::subitems);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].ends_with(";1;1,16;1,00;0,16")) << written[0];
}

// Classic writes none of these; the export check's notes count them. A
// tip line has no lines.csv row in classic: its figures are missing, so it is
// a left-out line, not a note.
TEST(ClassicUnwritten, CountedAndNotedOncePerKind) {
  const std::string buyer = R"("user": {"id": "U1", "name": "Ada"}, "buyer": {"name": "Hafenamt"}})";
  const std::string tip =
      varied(test::receipt_number(18, kNoItem), {{kSaleCase, R"("business_case": {"type": "TrinkgeldAN",)"}});
  const std::string agency_and_buyer =
      test::receipt_number(19, {{kSaleCase, R"("business_case": {"type": "Umsatz", "purchaser_agency_id": 1,)"},
                                {R"("user": {"id": "U1", "name": "Ada"}})", buyer}});
  const std::string failed =
      test::receipt_number(20, {{R"("signature_counter": 42,)", R"("error_description": "TSE ausgefallen",)"}});
  TempDir tmp;
  const RunResult result = convert(tmp, closing_with({receipt(), tip, agency_and_buyer, failed}), Profile::classic);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.classic_unwritten, (ClassicUnwrittenCounts{1, 1, 1}));
  ASSERT_EQ(result.left_out.size(), 1u);
  std::vector<std::string> lines_left_out;
  for (const auto& item : result.left_out[0].items)
    if (item.kind == LeftOutKind::line) lines_left_out.push_back(item.file + ": " + item.reason);
  EXPECT_EQ(lines_left_out,
            (std::vector<std::string>{"lines.csv: position of a business case the default output does not write"}));

  std::vector<std::string> notes;
  for (const auto& finding : conversion_findings(result, "ENG"))
    if (rule_info(finding.rule).severity == Severity::note) notes.push_back(std::string(rule_info(finding.rule).name));
  EXPECT_EQ(notes, (std::vector<std::string>{"classic-customer", "classic-agency", "classic-tse-failure"}));
  ExportCheckOptions strict;
  strict.strict = true;
  for (const auto& finding : conversion_findings(result, "ENG", strict))
    EXPECT_NE(rule_info(finding.rule).severity, Severity::note) << rule_info(finding.rule).name;

  // The strict form of the same closing writes each of them.
  TempDir strict_tmp;
  ASSERT_TRUE(convert(strict_tmp, closing_with({receipt(), tip, agency_and_buyer, failed}), Profile::strict).ok);
  EXPECT_EQ(rows(strict_tmp, OutFile::lines).size(), 4u);
  EXPECT_EQ(rows(strict_tmp, OutFile::transactions_tse).size(), 4u);
}

}  // namespace
}  // namespace pc
