#include "fileset/file_table.h"

#include <string>
#include <utility>

namespace pc {

namespace {

// Every column of the twenty files in file order, with the type the export's
// published description gives it. The header lines are made from these names
// and index.xml and the export check read the types, so a column is named and
// typed in this one place.
constexpr ColumnType alphanumeric(int max_length) { return {ColumnType::Kind::alphanumeric, max_length, 0, false}; }
constexpr ColumnType whole_number() { return {ColumnType::Kind::numeric, 0, 0, false}; }
constexpr ColumnType decimals(int accuracy) { return {ColumnType::Kind::numeric, 0, accuracy, true}; }

// The closing key every record begins with, and the receipt and line ids.
constexpr Column kZKasseId{"Z_KASSE_ID", alphanumeric(50)};
constexpr Column kZErstellung{"Z_ERSTELLUNG", alphanumeric(30)};
constexpr Column kZNr{"Z_NR", whole_number()};
constexpr Column kBonId{"BON_ID", alphanumeric(40)};
constexpr Column kPosZeile{"POS_ZEILE", alphanumeric(50)};

// One column a line, as the published tables list them.
// clang-format off
constexpr Column kLinesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    {"GUTSCHEIN_NR", alphanumeric(50)},
    {"ARTIKELTEXT", alphanumeric(255)},
    {"POS_TERMINAL_ID", alphanumeric(50)},
    {"GV_TYP", alphanumeric(30)},
    {"GV_NAME", alphanumeric(40)},
    {"INHAUS", alphanumeric(1)},
    {"P_STORNO", alphanumeric(1)},
    {"AGENTUR_ID", whole_number()},
    {"ART_NR", alphanumeric(50)},
    {"GTIN", alphanumeric(50)},
    {"WARENGR_ID", alphanumeric(40)},
    {"WARENGR", alphanumeric(50)},
    {"MENGE", decimals(3)},
    {"FAKTOR", decimals(3)},
    {"EINHEIT", alphanumeric(50)},
    {"STK_BR", decimals(5)},
};
constexpr Column kLinesVatColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    {"UST_SCHLUESSEL", whole_number()},
    {"POS_BRUTTO", decimals(5)},
    {"POS_NETTO", decimals(5)},
    {"POS_UST", decimals(5)},
};
constexpr Column kSubitemsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    {"ZI_ART_NR", alphanumeric(50)},
    {"ZI_GTIN", alphanumeric(50)},
    {"ZI_NAME", alphanumeric(60)},
    {"ZI_WARENGR_ID", alphanumeric(40)},
    {"ZI_WARENGR", alphanumeric(50)},
    {"ZI_MENGE", decimals(3)},
    {"ZI_FAKTOR", decimals(3)},
    {"ZI_EINHEIT", alphanumeric(50)},
    {"ZI_UST_SCHLUESSEL", whole_number()},
    {"ZI_BASISPREIS_BRUTTO", decimals(5)},
    {"ZI_BASISPREIS_NETTO", decimals(5)},
    {"ZI_BASISPREIS_UST", decimals(5)},
};
constexpr Column kLocationColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"LOC_NAME", alphanumeric(60)},
    {"LOC_STRASSE", alphanumeric(60)},
    {"LOC_PLZ", alphanumeric(10)},
    {"LOC_ORT", alphanumeric(62)},
    {"LOC_LAND", alphanumeric(3)},
    {"LOC_USTID", alphanumeric(15)},
};
constexpr Column kCashpointclosingColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"Z_BUCHUNGSTAG", alphanumeric(25)},
    {"TAXONOMIE_VERSION", alphanumeric(10)},
    {"Z_START_ID", alphanumeric(40)},
    {"Z_ENDE_ID", alphanumeric(40)},
    {"NAME", alphanumeric(60)},
    {"STRASSE", alphanumeric(60)},
    {"PLZ", alphanumeric(10)},
    {"ORT", alphanumeric(62)},
    {"LAND", alphanumeric(3)},
    {"STNR", alphanumeric(20)},
    {"USTID", alphanumeric(15)},
    {"Z_SE_ZAHLUNGEN", decimals(2)},
    {"Z_SE_BARZAHLUNGEN", decimals(2)},
};
constexpr Column kCashregisterColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"KASSE_BRAND", alphanumeric(50)},
    {"KASSE_MODELL", alphanumeric(50)},
    {"KASSE_SERIENNR", alphanumeric(70)},
    {"KASSE_SW_BRAND", alphanumeric(50)},
    {"KASSE_SW_VERSION", alphanumeric(50)},
    {"KASSE_BASISWAEH_CODE", alphanumeric(3)},
    {"KEINE_UST_ZUORDNUNG", alphanumeric(1)},
};
constexpr Column kSlavesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"TERMINAL_ID", alphanumeric(50)},
    {"TERMINAL_BRAND", alphanumeric(50)},
    {"TERMINAL_MODELL", alphanumeric(50)},
    {"TERMINAL_SERIENNR", alphanumeric(70)},
    {"TERMINAL_SW_BRAND", alphanumeric(50)},
    {"TERMINAL_SW_VERSION", alphanumeric(50)},
};
constexpr Column kPaColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"AGENTUR_ID", whole_number()},
    {"AGENTUR_NAME", alphanumeric(60)},
    {"AGENTUR_STRASSE", alphanumeric(60)},
    {"AGENTUR_PLZ", alphanumeric(10)},
    {"AGENTUR_ORT", alphanumeric(62)},
    {"AGENTUR_LAND", alphanumeric(3)},
    {"AGENTUR_STNR", alphanumeric(20)},
    {"AGENTUR_USTID", alphanumeric(15)},
};
constexpr Column kVatColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"UST_SCHLUESSEL", whole_number()},
    {"UST_SATZ", decimals(2)},
    {"UST_BESCHR", alphanumeric(55)},
};
constexpr Column kTseColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"TSE_ID", whole_number()},
    {"TSE_SERIAL", alphanumeric(68)},
    {"TSE_SIG_ALGO", alphanumeric(21)},
    {"TSE_ZEITFORMAT", alphanumeric(31)},
    {"TSE_PD_ENCODING", alphanumeric(5)},
    {"TSE_PUBLIC_KEY", alphanumeric(512)},
    {"TSE_ZERTIFIKAT_I", alphanumeric(kCertificateColumnWidth)},
    {"TSE_ZERTIFIKAT_II", alphanumeric(kCertificateColumnWidth)},
};
constexpr Column kBusinesscasesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"GV_TYP", alphanumeric(30)},
    {"GV_NAME", alphanumeric(40)},
    {"AGENTUR_ID", whole_number()},
    {"UST_SCHLUESSEL", whole_number()},
    {"Z_UMS_BRUTTO", decimals(5)},
    {"Z_UMS_NETTO", decimals(5)},
    {"Z_UST", decimals(5)},
};
constexpr Column kCashPerCurrencyColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"ZAHLART_WAEH", alphanumeric(3)},
    {"ZAHLART_BETRAG_WAEH", decimals(2)},
};
constexpr Column kPaymentColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"ZAHLART_TYP", alphanumeric(25)},
    {"ZAHLART_NAME", alphanumeric(60)},
    {"Z_ZAHLART_BETRAG", decimals(2)},
};
constexpr Column kTransactionsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    {"BON_NR", whole_number()},
    {"BON_TYP", alphanumeric(30)},
    {"BON_NAME", alphanumeric(60)},
    {"TERMINAL_ID", alphanumeric(50)},
    {"BON_STORNO", alphanumeric(1)},
    {"BON_START", alphanumeric(30)},
    {"BON_ENDE", alphanumeric(30)},
    {"BEDIENER_ID", alphanumeric(50)},
    {"BEDIENER_NAME", alphanumeric(50)},
    {"UMS_BRUTTO", decimals(2)},
    {"KUNDE_NAME", alphanumeric(50)},
    {"KUNDE_ID", alphanumeric(50)},
    {"KUNDE_TYP", alphanumeric(50)},
    {"KUNDE_STRASSE", alphanumeric(60)},
    {"KUNDE_PLZ", alphanumeric(10)},
    {"KUNDE_ORT", alphanumeric(62)},
    {"KUNDE_LAND", alphanumeric(3)},
    {"KUNDE_USTID", alphanumeric(15)},
    {"BON_NOTIZ", alphanumeric(255)},
};
constexpr Column kTransactionsTseColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    {"TSE_ID", whole_number()},
    {"TSE_TANR", whole_number()},
    {"TSE_TA_START", alphanumeric(30)},
    {"TSE_TA_ENDE", alphanumeric(30)},
    {"TSE_TA_VORGANGSART", alphanumeric(30)},
    {"TSE_TA_SIGZ", whole_number()},
    {"TSE_TA_SIG", alphanumeric(512)},
    {"TSE_TA_FEHLER", alphanumeric(200)},
    {"TSE_VORGANGSDATEN", alphanumeric(1000)},
};
constexpr Column kReferencesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    {"REF_TYP", alphanumeric(20)},
    {"REF_NAME", alphanumeric(40)},
    {"REF_DATUM", alphanumeric(30)},
    {"REF_Z_KASSE_ID", alphanumeric(50)},
    {"REF_Z_NR", whole_number()},
    {"REF_BON_ID", alphanumeric(40)},
};
constexpr Column kTransactionsVatColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    {"UST_SCHLUESSEL", whole_number()},
    {"BON_BRUTTO", decimals(5)},
    {"BON_NETTO", decimals(5)},
    {"BON_UST", decimals(5)},
};
constexpr Column kDatapaymentColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    {"ZAHLART_TYP", alphanumeric(25)},
    {"ZAHLART_NAME", alphanumeric(60)},
    {"ZAHLWAEH_CODE", alphanumeric(3)},
    {"ZAHLWAEH_BETRAG", decimals(2)},
    {"BASISWAEH_BETRAG", decimals(2)},
};
constexpr Column kItemamountsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    {"TYP", alphanumeric(20)},
    {"UST_SCHLUESSEL", whole_number()},
    {"PF_BRUTTO", decimals(5)},
    {"PF_NETTO", decimals(5)},
    {"PF_UST", decimals(5)},
};
constexpr Column kAllocationGroupsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    {"ABRECHNUNGSKREIS", alphanumeric(50)},
};
// clang-format on

std::string joined_names(std::span<const Column> columns) {
  std::string header;
  for (const auto& column : columns) {
    if (!header.empty()) header += kSeparator;
    header += column.name;
  }
  return header;
}

}  // namespace

const std::array<OutFileSpec, kOutFileCount>& output_file_specs() {
  static const std::array<OutFileSpec, kOutFileCount> specs = [] {
    std::array<OutFileSpec, kOutFileCount> files{{
        {OutFile::lines, "lines.csv", "Bonpos", {}, kLinesColumns},
        {OutFile::lines_vat, "lines_vat.csv", "Bonpos_USt", {}, kLinesVatColumns},
        {OutFile::subitems, "subitems.csv", "Bonpos_Zusatzinfo", {}, kSubitemsColumns},
        {OutFile::location, "location.csv", "Stamm_Orte", {}, kLocationColumns},
        {OutFile::cashpointclosing, "cashpointclosing.csv", "Stamm_Abschluss", {}, kCashpointclosingColumns},
        {OutFile::cashregister, "cashregister.csv", "Stamm_Kassen", {}, kCashregisterColumns},
        {OutFile::slaves, "slaves.csv", "Stamm_Terminals", {}, kSlavesColumns},
        {OutFile::pa, "pa.csv", "Stamm_Agenturen", {}, kPaColumns},
        {OutFile::vat, "vat.csv", "Stamm_USt", {}, kVatColumns},
        {OutFile::tse, "tse.csv", "Stamm_TSE", {}, kTseColumns},
        {OutFile::businesscases, "businesscases.csv", "Z_GV_Typ", {}, kBusinesscasesColumns},
        {OutFile::cash_per_currency, "cash_per_currency.csv", "Z_Waehrungen", {}, kCashPerCurrencyColumns},
        {OutFile::payment, "payment.csv", "Z_Zahlart", {}, kPaymentColumns},
        {OutFile::transactions, "transactions.csv", "Bonkopf", {}, kTransactionsColumns},
        {OutFile::transactions_tse, "transactions_tse.csv", "TSE_Transaktionen", {}, kTransactionsTseColumns},
        {OutFile::references, "references.csv", "Bon_Referenzen", {}, kReferencesColumns},
        {OutFile::transactions_vat, "transactions_vat.csv", "Bonkopf_USt", {}, kTransactionsVatColumns},
        {OutFile::datapayment, "datapayment.csv", "Bonkopf_Zahlarten", {}, kDatapaymentColumns},
        {OutFile::itemamounts, "itemamounts.csv", "Bonpos_Preisfindung", {}, kItemamountsColumns},
        {OutFile::allocation_groups, "allocation_groups.csv", "Bonkopf_AbrKreis", {}, kAllocationGroupsColumns},
    }};
    static std::array<std::string, kOutFileCount> headers;
    for (std::size_t i = 0; i < kOutFileCount; ++i) {
      headers[i] = joined_names(files[i].columns);
      files[i].header = headers[i];
    }
    return files;
  }();
  return specs;
}

const OutFileSpec& spec_of(OutFile id) { return output_file_specs()[static_cast<std::size_t>(id)]; }

const std::array<OutFile, kOutFileCount>& index_order() {
  static constexpr std::array<OutFile, kOutFileCount> order{
      OutFile::cashpointclosing,
      OutFile::location,
      OutFile::cashregister,
      OutFile::slaves,
      OutFile::pa,
      OutFile::tse,
      OutFile::vat,
      OutFile::businesscases,
      OutFile::payment,
      OutFile::cash_per_currency,
      OutFile::transactions,
      OutFile::datapayment,
      OutFile::lines,
      OutFile::itemamounts,
      OutFile::subitems,
      OutFile::transactions_tse,
      OutFile::transactions_vat,
      OutFile::lines_vat,
      OutFile::allocation_groups,
      OutFile::references,
  };
  return order;
}

const std::array<std::string_view, kOutFileCount>& files_to_subset() {
  static const std::array<std::string_view, kOutFileCount> names = [] {
    constexpr OutFile order[] = {
        OutFile::references,
        OutFile::transactions,
        OutFile::allocation_groups,
        OutFile::transactions_vat,
        OutFile::datapayment,
        OutFile::lines,
        OutFile::lines_vat,
        OutFile::itemamounts,
        OutFile::subitems,
        OutFile::cashpointclosing,
        OutFile::pa,
        OutFile::cashregister,
        OutFile::location,
        OutFile::slaves,
        OutFile::tse,
        OutFile::vat,
        OutFile::transactions_tse,
        OutFile::businesscases,
        OutFile::cash_per_currency,
        OutFile::payment,
    };
    std::array<std::string_view, kOutFileCount> out{};
    for (std::size_t i = 0; i < kOutFileCount; ++i) out[i] = spec_of(order[i]).name;
    return out;
  }();
  return names;
}

std::string certificate_column_name(std::size_t n) {
  static constexpr std::pair<std::size_t, std::string_view> kNumerals[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string name(kCertificateColumnPrefix);
  for (const auto& [value, numeral] : kNumerals)
    for (; n >= value; n -= value) name += numeral;
  return name;
}

int column_accuracy(OutFile file, std::string_view name) {
  for (const Column& column : spec_of(file).columns)
    if (column.name == name) return column.type.kind == ColumnType::Kind::numeric ? column.type.accuracy : 0;
  return 0;
}

std::size_t certificate_columns_for(std::size_t characters) {
  const std::size_t pieces = (characters + kCertificateColumnWidth - 1) / kCertificateColumnWidth;
  return pieces > kTableCertificateColumns ? pieces : kTableCertificateColumns;
}

ColumnType certificate_column_type() { return alphanumeric(static_cast<int>(kCertificateColumnWidth)); }

}  // namespace pc
