/*
 * Converts a complete closing document into a temporary directory and compares the master data
 * files written from its head: location, cash register, terminals, agencies and VAT definitions.
 * The first test takes the document unchanged; the others alter its text with edits and so derive
 * their inputs from the same full_closing. One suite covers the values a location takes over from
 * its company, another covers parts that cannot be read, where the remaining files must still come
 * out. Payment rows appear in the failure cases as proof that the conversion went on past the
 * master data.
 */
#include <gtest/gtest.h>

#include "closing_level_support.h"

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

TEST(MasterData, WritesEveryColumnFromItsOwnKey) {
  TempDir tmp;
  auto out = convert_closing_level(tmp, full_closing());
  EXPECT_EQ(out.rows("location.csv"), test::full_location_rows());
  // The input's base currency and anything else do not reach the two
  // constant columns.
  EXPECT_EQ(out.rows("cashregister.csv"), std::vector<std::string>{"R-Brand;R-Modell;R-SN;R-Software;R-1.2;EUR;"});
  // Missing values are not treated alike: T-2 has an empty software object, which gives None for
  // the software's brand, while its own brand, model and serial number and the software version
  // are left empty.
  EXPECT_EQ(out.rows("slaves.csv"), (std::vector<std::string>{"T-1;T1-Brand;T1-Modell;T1-SN;T1-Software;T1-1.0",
                                                              "T-2;;;None;;", "T-3;T3-Brand;;None;;T3-2.0"}));
  // Agency 12 has nothing but an id and an empty address. Its absent values read None, except the
  // last column, which stays empty.
  EXPECT_EQ(out.rows("pa.csv"), (std::vector<std::string>{"11;Agentur A;A-Weg 1;11111;A-Stadt;AUT;A-STNR;ATU1",
                                                          "12;None;None;None;None;None;None;",
                                                          "13;Agentur C;None;None;C-Stadt;None;None;"}));
  // Percentages get two decimals, a decimal comma and a thousands dot, so 1234.5 becomes 1.234,50.
  // Descriptions go the other way: the input's "Regelsatz 19,0%" is written with a dot.
  EXPECT_EQ(out.rows("vat.csv"),
            (std::vector<std::string>{"1;19,00;Regelsatz 19.0%", "2;7,50;7.0%. ermäßigt", "3;1.234,50;hoch"}));
  // The gaps in T-2, T-3 and the agencies 12 and 13 are allowed, so neither console nor log may
  // mention them.
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(out.log, "");
}

struct LocationCase {
  const char* name;
  // Text replacements on the full closing; the result has to be valid JSON again.
  std::vector<Edit> edits;
  const char* row;
};

// Makes GoogleTest name the case in a failure instead of dumping the struct's bytes.
inline std::ostream& operator<<(std::ostream& os, const LocationCase& c) { return os << c.name; }

class LocationFallBackTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationFallBackTest, TakesTheCompanyValueForAnEmptyLocationValue) {
  TempDir tmp;
  auto out = convert_closing_level(tmp, edited(full_closing(), GetParam().edits));
  EXPECT_EQ(out.rows("location.csv"), std::vector<std::string>{GetParam().row});
  // Taking over a company value is normal and must not be reported.
  EXPECT_EQ(out.console, "");
}

// The comma is removed together with the key; left behind, it would make the document invalid
// JSON.
const Edit kNoLocationName{R"("name": "Filiale Markt",)", ""};
// Location and company use the same key with different numbers, so the number is what makes this
// edit hit the location and the next one the company.
const Edit kNoLocationVatId{R"("vat_id_number": "DE999999999",)", ""};
const Edit kNoCompanyVatId{R"("vat_id_number": "DE123456789",)", ""};

// A value counts as empty when its key is missing, or when it is "" or a single blank. Two blanks
// are kept as they are, and a null name is written as None. Address values fall back one by one:
// with street "", postal code " " and no country code, the row takes Lindenweg 4, 04109 and DEU
// from the company but keeps the location's city Leipzig-Mitte. If the VAT id is empty at both
// levels, the column reads KEINE.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationFallBackTest,
    ::testing::Values(
        LocationCase{
            "NameMissing", {kNoLocationName}, "Bäckerei Sonnenschein;Marktplatz 1;04103;Leipzig-Mitte;DE;DE999999999"},
        LocationCase{"NameOneBlank",
                     {{R"("Filiale Markt")", R"(" ")"}},
                     "Bäckerei Sonnenschein;Marktplatz 1;04103;Leipzig-Mitte;DE;DE999999999"},
        LocationCase{"NameTwoBlanksStay",
                     {{R"("Filiale Markt")", R"("  ")"}},
                     "  ;Marktplatz 1;04103;Leipzig-Mitte;DE;DE999999999"},
        LocationCase{
            "NameNullStays", {{R"("Filiale Markt")", "null"}}, "None;Marktplatz 1;04103;Leipzig-Mitte;DE;DE999999999"},
        LocationCase{
            "EachAddressValueOnItsOwn",
            {{R"("street": "Marktplatz 1", "postal_code": "04103", "city": "Leipzig-Mitte", "country_code": "DE")",
              R"("street": "", "postal_code": " ", "city": "Leipzig-Mitte")"}},
            "Filiale Markt;Lindenweg 4;04109;Leipzig-Mitte;DEU;DE999999999"},
        LocationCase{
            "NoAddressAtAll",
            {{R"("address": {"street": "Marktplatz 1", "postal_code": "04103", "city": "Leipzig-Mitte", "country_code": "DE"},)",
              ""}},
            "Filiale Markt;Lindenweg 4;04109;Leipzig;DEU;DE999999999"},
        LocationCase{"VatIdOfTheCompany",
                     {{R"("DE999999999")", R"("")"}},
                     "Filiale Markt;Marktplatz 1;04103;Leipzig-Mitte;DE;DE123456789"},
        LocationCase{"VatIdMissingAtBothLevels",
                     {kNoLocationVatId, kNoCompanyVatId},
                     "Filiale Markt;Marktplatz 1;04103;Leipzig-Mitte;DE;KEINE"},
        LocationCase{"CompanyVatIdBlank",
                     {kNoLocationVatId, {R"("DE123456789")", R"(" ")"}},
                     "Filiale Markt;Marktplatz 1;04103;Leipzig-Mitte;DE;KEINE"},
        LocationCase{"SemicolonIsQuoted",
                     {{R"("Filiale Markt")", R"("Markt; Ost")"}},
                     "\"Markt; Ost\";Marktplatz 1;04103;Leipzig-Mitte;DE;DE999999999"}),
    [](const auto& info) { return std::string(info.param.name); });

class MasterDataFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The cases give, in this order, the edits, the expected rows by file, the console messages and
// the log messages.
TEST_P(MasterDataFailureTest, SkipsWhatCannotBeReadWithAMessageAndGoesOn) { test::expect_failure_handled(GetParam()); }

// The rows of the unedited closing. Cases that break another part expect them complete, to show
// that the fault did not spread; they repeat the values of the first test, so a change to
// full_closing concerns both places.
const std::vector<std::string> kAllVatRows{"1;19,00;Regelsatz 19.0%", "2;7,50;7.0%. ermäßigt", "3;1.234,50;hoch"};
const std::vector<std::string> kAllAgencyRows{"11;Agentur A;A-Weg 1;11111;A-Stadt;AUT;A-STNR;ATU1",
                                              "12;None;None;None;None;None;None;",
                                              "13;Agentur C;None;None;C-Stadt;None;None;"};

// Faults reach differently far. A faulty VAT definition is skipped alone, so with the first and
// third unusable the second is still written. Terminals and agencies stop at the first faulty
// entry: T-1 stays, and T-3 is missing although nothing is wrong with it. An empty software or
// address object is accepted, while a missing one, or a null address, is a fault. Without a
// location there are no rows for location, register, terminals or VAT, yet payments are still
// written, with an empty first column.
INSTANTIATE_TEST_SUITE_P(
    Cases, MasterDataFailureTest,
    ::testing::Values(
        FailureCase{
            "CompanyWithoutLocation",
            {{R"("location": {)", R"("elsewhere": {)"}},
            {{"location.csv", {}},
             {"cashregister.csv", {}},
             {"slaves.csv", {}},
             {"vat.csv", {}},
             // without a cash register id the closing key begins empty
             {"payment.csv",
              {";2026-12-14T20:00:00+01:00;7;Bar;Bargeld;62,50", ";2026-12-14T20:00:00+01:00;7;Unbar;Karte;20,00",
               ";2026-12-14T20:00:00+01:00;7;bar;;1,00", ";2026-12-14T20:00:00+01:00;7;Bar;Franken;37,50"}}},
            {"Error: location.csv: skipped head.company.location of @PATH@: location is missing",
             "Error: cashregister.csv: skipped head.company.location.cash_register of @PATH@: location is missing",
             "Error: vat.csv: skipped head.company.location.cash_register.vat_definitions of @PATH@: location is "
             "missing"},
            {"location.csv: skipped head.company.location of @PATH@: location is missing"}},
        FailureCase{
            "LocationAddressNotAnObject",
            {{R"("address": {"street": "Marktplatz 1", "postal_code": "04103", "city": "Leipzig-Mitte", "country_code": "DE"})",
              R"("address": "Marktplatz 1")"}},
            {{"location.csv", {}}, {"cashregister.csv", {"R-Brand;R-Modell;R-SN;R-Software;R-1.2;EUR;"}}},
            {"Error: location.csv: skipped head.company.location of @PATH@: address is a text, not an object"},
            {"location.csv: skipped head.company.location of @PATH@: address is a text, not an object"}},
        FailureCase{
            "CashRegisterWithoutSoftware",
            {{R"("software": {"brand": "R-Software", "version": "R-1.2"},)", ""}},
            {{"cashregister.csv", {}},
             {"pa.csv", kAllAgencyRows},
             {"vat.csv", kAllVatRows},
             {"payment.csv", full_payment_rows()}},
            {"Error: cashregister.csv: skipped head.company.location.cash_register of @PATH@: software is missing"},
            {"cashregister.csv: skipped head.company.location.cash_register of @PATH@: software is missing"}},
        FailureCase{"CashRegisterWithoutVatDefinitions",
                    {{R"("vat_definitions": [)", R"("vat_keys": [)"}},
                    {{"vat.csv", {}}, {"pa.csv", kAllAgencyRows}, {"payment.csv", full_payment_rows()}},
                    {"Error: vat.csv: skipped head.company.location.cash_register.vat_definitions of @PATH@: "
                     "vat_definitions is missing"},
                    {"vat.csv: skipped head.company.location.cash_register.vat_definitions of @PATH@: vat_definitions "
                     "is missing"}},
        FailureCase{"VatDefinitionWithoutPercentage",
                    {{R"("percentage": 7.5, )", ""}, {R"("percentage": 1234.5,)", R"("percentage": null,)"}},
                    {{"vat.csv", {"1;19,00;Regelsatz 19.0%"}}, {"payment.csv", full_payment_rows()}},
                    {"Error: vat.csv: skipped head.company.location.cash_register.vat_definitions[1] of @PATH@: "
                     "percentage is missing",
                     "Error: vat.csv: skipped head.company.location.cash_register.vat_definitions[2] of @PATH@: "
                     "percentage is null, not a number"},
                    {"vat.csv: skipped head.company.location.cash_register.vat_definitions[1] of @PATH@: percentage is "
                     "missing"}},
        FailureCase{"VatDefinitionWithoutTextDescription",
                    {{R"(, "description": "hoch")", ""}, {R"("Regelsatz 19,0%")", "19"}},
                    {{"vat.csv", {"2;7,50;7.0%. ermäßigt"}}},
                    {"Error: vat.csv: skipped head.company.location.cash_register.vat_definitions[0] of @PATH@: "
                     "description is a number, not a text",
                     "Error: vat.csv: skipped head.company.location.cash_register.vat_definitions[2] of @PATH@: "
                     "description is missing"},
                    {}},
        FailureCase{"SecondTerminalWithoutSoftware",
                    {{R"({"slave_id": "T-2", "software": {}})", R"({"slave_id": "T-2", "brand": "B"})"}},
                    {{"slaves.csv", {"T-1;T1-Brand;T1-Modell;T1-SN;T1-Software;T1-1.0"}},
                     {"pa.csv", kAllAgencyRows},
                     {"vat.csv", kAllVatRows}},
                    {"DEBUG: EXCEPTION: 3: software is missing",
                     "Error: Slave  information is missing in : {'slave_id': 'T-2', 'brand': 'B'}"},
                    {"Slave  information is missing in : {'slave_id': 'T-2', 'brand': 'B'}"}},
        FailureCase{"TerminalThatIsNoObject",
                    {{R"({"slave_id": "T-2", "software": {}})", R"("T-2")"}},
                    {{"slaves.csv", {"T-1;T1-Brand;T1-Modell;T1-SN;T1-Software;T1-1.0"}}},
                    {"DEBUG: EXCEPTION: 3: the entry is a text, not an object",
                     "Error: Slave  information is missing in : T-2"},
                    {"Slave  information is missing in : T-2"}},
        FailureCase{"TerminalsThatAreNoList",
                    {{R"("slaves": [)", R"("slaves": {"list": [)"},
                     {R"("software": {"version": "T3-2.0"}}
          ],)",
                      R"("software": {"version": "T3-2.0"}}
          ]},)"}},
                    {{"slaves.csv", {}}, {"pa.csv", kAllAgencyRows}},
                    {"DEBUG: EXCEPTION: 3: slaves is an object, not a list"},
                    {}},
        FailureCase{"SecondAgencyWithoutAddress",
                    {{R"({"id": 12, "address": {}})", R"({"id": 12})"}},
                    {{"pa.csv", {"11;Agentur A;A-Weg 1;11111;A-Stadt;AUT;A-STNR;ATU1"}},
                     {"vat.csv", kAllVatRows},
                     {"payment.csv", full_payment_rows()}},
                    {"DEBUG: EXCEPTION: 4: address is missing",
                     "Error: Purchase Agencies information is missing in :{'id': 12}"},
                    {"Purchase Agencies information is missing in :{'id': 12}"}},
        FailureCase{
            "AgencyAddressNotAnObject",
            {{R"("address": {"city": "C-Stadt"})", R"("address": null)"}},
            {{"pa.csv", {"11;Agentur A;A-Weg 1;11111;A-Stadt;AUT;A-STNR;ATU1", "12;None;None;None;None;None;None;"}}},
            {"DEBUG: EXCEPTION: 4: address is null, not an object",
             "Error: Purchase Agencies information is missing in :{'id': 13, 'name': 'Agentur C', 'address': "
             "None}"},
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent list is allowed and stays silent, unlike a slaves value of the wrong kind, which
// prints a message.
TEST(MasterData, NoTerminalsOrAgenciesKeyWritesNothingAndSaysNothing) {
  TempDir tmp;
  std::string doc = full_closing();
  // Renaming the keys makes both lists absent while the rest of the document stays valid.
  auto out = convert_closing_level(
      tmp, edited(doc, {{R"("slaves": [)", R"("terminals": [)"}, {R"("purchaser_agencies": [)", R"("agencies": [)"}}));
  EXPECT_EQ(out.rows("slaves.csv"), std::vector<std::string>{});
  EXPECT_EQ(out.rows("pa.csv"), std::vector<std::string>{});
  EXPECT_EQ(out.console, "");
}

}  // namespace
}  // namespace pc
