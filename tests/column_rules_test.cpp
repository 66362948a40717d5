// The export check reads what it needs of each column from the file table:
// mandatory, conditions, content, closed lists, row keys. A rule that names a
// column its file lacks, or a table row that lost its rule, would switch a
// check off without a sound; these tests hold the table to the rules as the
// check has always applied them, file by file, and make sure every name a
// rule gives is a column of its file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "after_run/export_check/check_values.h"
#include "fileset/file_columns.h"

namespace pc {
namespace {

std::set<std::string> names_where(OutFile file, bool (*holds)(const Column&)) {
  std::set<std::string> names;
  for (const Column& column : spec_of(file).columns)
    if (holds(column)) names.insert(std::string(column.name));
  return names;
}

struct MandatoryCase {
  OutFile file;
  std::set<std::string> beyond_keys;  // mandatory besides the closing key and BON_ID
};

// The mandatory columns of each file, as the check has named them.
TEST(ColumnRulesTest, MandatoryColumnsPerFile) {
  const MandatoryCase cases[] = {
      {OutFile::cashpointclosing,
       {"TAXONOMIE_VERSION", "Z_START_ID", "Z_ENDE_ID", "NAME", "STRASSE", "PLZ", "ORT", "LAND", "Z_SE_ZAHLUNGEN",
        "Z_SE_BARZAHLUNGEN"}},
      {OutFile::location, {"LOC_NAME", "LOC_STRASSE", "LOC_PLZ", "LOC_ORT", "LOC_LAND"}},
      {OutFile::cashregister, {"KASSE_SERIENNR", "KASSE_BASISWAEH_CODE"}},
      {OutFile::slaves, {"TERMINAL_ID", "TERMINAL_SERIENNR"}},
      {OutFile::pa, {"AGENTUR_ID", "AGENTUR_NAME", "AGENTUR_STRASSE", "AGENTUR_PLZ", "AGENTUR_ORT", "AGENTUR_LAND"}},
      {OutFile::tse,
       {"TSE_ID", "TSE_SERIAL", "TSE_SIG_ALGO", "TSE_ZEITFORMAT", "TSE_PD_ENCODING", "TSE_PUBLIC_KEY",
        "TSE_ZERTIFIKAT_I"}},
      {OutFile::vat, {"UST_SCHLUESSEL", "UST_SATZ", "UST_BESCHR"}},
      {OutFile::businesscases, {"GV_TYP", "UST_SCHLUESSEL", "Z_UMS_BRUTTO", "Z_UMS_NETTO", "Z_UST"}},
      {OutFile::payment, {"ZAHLART_TYP", "Z_ZAHLART_BETRAG"}},
      {OutFile::cash_per_currency, {"ZAHLART_WAEH", "ZAHLART_BETRAG_WAEH"}},
      {OutFile::transactions,
       {"BON_NR", "BON_TYP", "BON_STORNO", "BON_START", "BON_ENDE", "BEDIENER_ID", "UMS_BRUTTO"}},
      {OutFile::transactions_vat, {"UST_SCHLUESSEL", "BON_BRUTTO", "BON_NETTO", "BON_UST"}},
      {OutFile::datapayment, {"ZAHLART_TYP", "ZAHLWAEH_CODE", "BASISWAEH_BETRAG"}},
      {OutFile::lines, {"POS_ZEILE", "ARTIKELTEXT", "GV_TYP"}},
      {OutFile::lines_vat, {"POS_ZEILE", "UST_SCHLUESSEL"}},
      {OutFile::itemamounts, {"POS_ZEILE", "UST_SCHLUESSEL"}},
      {OutFile::subitems, {"POS_ZEILE", "ZI_ART_NR", "ZI_MENGE", "ZI_UST_SCHLUESSEL"}},
      {OutFile::transactions_tse, {"TSE_ID", "TSE_TA_VORGANGSART"}},
      {OutFile::references, {"REF_TYP", "REF_BON_ID"}},
      {OutFile::allocation_groups, {}},
  };
  for (const auto& c : cases) {
    std::set<std::string> expected = c.beyond_keys;
    expected.insert({"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR"});
    if (columns::position_in(c.file, "BON_ID") >= 0) expected.insert("BON_ID");
    EXPECT_EQ(names_where(c.file, [](const Column& column) { return column.mandatory; }), expected)
        << spec_of(c.file).name;
  }
}

// Every column of the same name holds the same content in every file, as the
// check has always judged it by the column's name alone.
TEST(ColumnRulesTest, ContentByColumnName) {
  const std::map<std::string, Content> expected = {
      {"BON_TYP", Content::list},
      {"GV_TYP", Content::list},
      {"ZAHLART_TYP", Content::list},
      {"REF_TYP", Content::list},
      {"TYP", Content::list},
      {"TSE_SIG_ALGO", Content::list},
      {"TSE_ZEITFORMAT", Content::list},
      {"TSE_PD_ENCODING", Content::list},
      {"TSE_TA_VORGANGSART", Content::list},
      {"KEINE_UST_ZUORDNUNG", Content::list},
      {"BON_STORNO", Content::list},
      {"INHAUS", Content::list},
      {"P_STORNO", Content::list},
      {"Z_ERSTELLUNG", Content::timestamp},
      {"BON_START", Content::timestamp},
      {"BON_ENDE", Content::timestamp},
      {"REF_DATUM", Content::day_or_timestamp},
      {"TSE_TA_START", Content::utc_timestamp},
      {"TSE_TA_ENDE", Content::utc_timestamp},
      {"Z_BUCHUNGSTAG", Content::day},
      {"LAND", Content::country},
      {"LOC_LAND", Content::country},
      {"AGENTUR_LAND", Content::country},
      {"KUNDE_LAND", Content::country},
      {"KASSE_BASISWAEH_CODE", Content::currency},
      {"ZAHLWAEH_CODE", Content::currency},
      {"ZAHLART_WAEH", Content::currency},
      {"USTID", Content::vat_id},
      {"LOC_USTID", Content::vat_id},
      {"AGENTUR_USTID", Content::vat_id},
      {"KUNDE_USTID", Content::vat_id},
      {"TSE_SERIAL", Content::tse_serial},
      {"UST_SCHLUESSEL", Content::vat_key},
      {"ZI_UST_SCHLUESSEL", Content::vat_key},
      {"UST_SATZ", Content::vat_rate},
  };
  std::set<std::string> seen;
  for (const auto& spec : output_file_specs())
    for (const Column& column : spec.columns) {
      const auto rule = expected.find(std::string(column.name));
      const Content content = rule == expected.end() ? Content::free : rule->second;
      EXPECT_EQ(column.content, content) << spec.name << " " << column.name;
      EXPECT_EQ(column.content == Content::list, !column.list.empty()) << spec.name << " " << column.name;
      if (rule != expected.end()) seen.insert(rule->first);
    }
  EXPECT_EQ(seen.size(), expected.size()) << "a content rule names a column no file has";
}

struct ConditionCase {
  OutFile file;
  Condition condition;
  std::set<std::string> columns;
};

TEST(ColumnRulesTest, ConditionalMandatoryColumns) {
  const ConditionCase cases[] = {
      {OutFile::cashpointclosing, Condition::tax_number_or_vat_id, {"STNR", "USTID"}},
      {OutFile::pa, Condition::tax_number_or_vat_id, {"AGENTUR_STNR", "AGENTUR_USTID"}},
      {OutFile::transactions, Condition::other_receipt, {"BON_NAME"}},
      {OutFile::transactions, Condition::customer_recorded, {"KUNDE_NAME", "KUNDE_ID", "KUNDE_TYP"}},
      {OutFile::references, Condition::reference_to_receipt, {"REF_Z_KASSE_ID", "REF_Z_NR"}},
      {OutFile::references, Condition::other_external_reference, {"REF_NAME"}},
      {OutFile::transactions_tse,
       Condition::signature_without_error,
       {"TSE_TANR", "TSE_TA_START", "TSE_TA_ENDE", "TSE_TA_SIGZ", "TSE_TA_SIG"}},
  };
  std::size_t conditional = 0;
  for (const auto& spec : output_file_specs())
    for (const Column& column : spec.columns) conditional += column.condition != Condition::none;
  std::size_t listed = 0;
  for (const auto& c : cases) {
    std::set<std::string> found;
    for (const Column& column : spec_of(c.file).columns)
      if (column.condition == c.condition) found.insert(std::string(column.name));
    EXPECT_EQ(found, c.columns) << spec_of(c.file).name;
    listed += c.columns.size();
  }
  EXPECT_EQ(conditional, listed) << "a condition on a column of another file";
}

// The names a file's rows are known by, and every other name a rule gives,
// are columns of that file; the value check finds the columns its conditions
// read in every file (it refuses to start otherwise).
TEST(ColumnRulesTest, EveryNamedColumnIsInItsFile) {
  for (const auto& spec : output_file_specs()) {
    for (const auto name : spec.row_key) EXPECT_GE(columns::position_in(spec.id, name), 0) << spec.name << " " << name;
    std::vector<std::string> header;
    for (const Column& column : spec.columns) header.emplace_back(column.name);
    std::vector<ExportFinding> findings;
    detail::FindingSink sink(findings, false);
    detail::ClassicSightings sightings;
    EXPECT_NO_THROW(detail::ValueChecks(spec, header, true, sink, sightings)) << spec.name;
  }
  EXPECT_EQ(key_columns(OutFile::businesscases), "GV_TYP / GV_NAME / AGENTUR_ID / UST_SCHLUESSEL");
  EXPECT_EQ(key_columns(OutFile::location), "Z_KASSE_ID / Z_ERSTELLUNG / Z_NR");
}

// Positive whole numbers and the columns where a placeholder is named.
TEST(ColumnRulesTest, PositiveNumbersAndNamingColumns) {
  EXPECT_EQ(names_where(OutFile::pa, [](const Column& c) { return c.positive; }),
            (std::set<std::string>{"Z_NR", "AGENTUR_ID"}));
  EXPECT_EQ(names_where(OutFile::lines, [](const Column& c) { return c.positive; }), (std::set<std::string>{"Z_NR"}));
  EXPECT_EQ(names_where(OutFile::references, [](const Column& c) { return c.positive; }),
            (std::set<std::string>{"Z_NR", "REF_Z_NR"}));
  const std::set<std::string> named = {"ARTIKELTEXT", "KASSE_SERIENNR", "TERMINAL_SERIENNR", "TSE_SERIAL", "ZI_ART_NR"};
  for (const auto& spec : output_file_specs())
    for (const Column& column : spec.columns) {
      const std::string name(column.name);
      const bool expected = name.ends_with("_ID") || name.ends_with("NAME") || named.count(name);
      EXPECT_EQ(column.names_an_id_or_name(), expected) << spec.name << " " << name;
    }
}

}  // namespace
}  // namespace pc
