// The columns of the twenty files with what the export check needs of
// each: type, content, closed list, whether it is mandatory and when. They
// stand in a header so that a check names a column through a handle the
// compiler looks up here: a rule that names a column its file lacks does
// not build, where a misspelt string would silently switch the rule off.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "fileset/file_table.h"

namespace pc::columns {

// The closed lists of values some columns hold.
inline constexpr std::string_view kBonTypes[] = {"Beleg",       "AVTransfer",    "AVBestellung",
                                                 "AVTraining",  "AVBelegstorno", "AVBelegabbruch",
                                                 "AVSachbezug", "AVSonstige",    "AVRechnung"};
// GV_TYP in kLinesColumns and in kBusinesscasesColumns both take their values from this list, so
// an entry added or removed here changes what both files may hold. Both columns are 30 characters
// wide; the longest entry, MehrzweckgutscheinEinloesung, takes 28 of them.
inline constexpr std::string_view kBusinessCaseTypes[] = {"Umsatz",
                                                          "Pfand",
                                                          "PfandRueckzahlung",
                                                          "Rabatt",
                                                          "Aufschlag",
                                                          "ZuschussEcht",
                                                          "ZuschussUnecht",
                                                          "TrinkgeldAG",
                                                          "TrinkgeldAN",
                                                          "EinzweckgutscheinKauf",
                                                          "EinzweckgutscheinEinloesung",
                                                          "MehrzweckgutscheinKauf",
                                                          "MehrzweckgutscheinEinloesung",
                                                          "Forderungsentstehung",
                                                          "Forderungsaufloesung",
                                                          "Anzahlungseinstellung",
                                                          "Anzahlungsaufloesung",
                                                          "Anfangsbestand",
                                                          "Privatentnahme",
                                                          "Privateinlage",
                                                          "Geldtransit",
                                                          "Lohnzahlung",
                                                          "Einzahlung",
                                                          "Auszahlung",
                                                          "DifferenzSollIst"};
// Shared by ZAHLART_TYP in kPaymentColumns and kDatapaymentColumns, so the totals of a closing and
// the payments of its receipts use the same words.
inline constexpr std::string_view kPaymentTypes[] = {
    "Bar", "Unbar", "Keine", "ECKarte", "Kreditkarte", "ElZahlungsdienstleister", "Guthabenkarte"};
// ExternerLieferschein has 20 characters, which is exactly the width of REF_TYP; a longer word
// here needs a wider column there.
inline constexpr std::string_view kReferenceTypes[] = {"Transaktion", "ExterneRechnung", "ExternerLieferschein",
                                                       "ExterneSonstige"};
// The German words are accepted beside the English ones.
inline constexpr std::string_view kPriceTypes[] = {"base_amount", "discount", "extra_amount",
                                                   "Grundpreis",  "Rabatt",   "Zuschlag"};
// The longest names, such as ecsdsa-plain-SHA3-224, have 21 characters and fill TSE_SIG_ALGO
// exactly, so a longer name cannot be added without widening that column.
inline constexpr std::string_view kSignatureAlgorithms[] = {
    "ecdsa-plain-SHA224",    "ecdsa-plain-SHA256",    "ecdsa-plain-SHA384",    "ecdsa-plain-SHA512",
    "ecdsa-plain-SHA3-224",  "ecdsa-plain-SHA3-256",  "ecdsa-plain-SHA3-384",  "ecdsa-plain-SHA3-512",
    "ecsdsa-plain-SHA224",   "ecsdsa-plain-SHA256",   "ecsdsa-plain-SHA384",   "ecsdsa-plain-SHA512",
    "ecsdsa-plain-SHA3-224", "ecsdsa-plain-SHA3-256", "ecsdsa-plain-SHA3-384", "ecsdsa-plain-SHA3-512"};
// generalizedTimeWithMilliseconds has 31 characters, the full width of TSE_ZEITFORMAT.
inline constexpr std::string_view kTimeFormats[] = {"unixTime", "utcTime", "utcTimeWithSeconds", "generalizedTime",
                                                    "generalizedTimeWithMilliseconds"};
// Both names have five characters, the full width of TSE_PD_ENCODING.
inline constexpr std::string_view kProcessDataEncodings[] = {"UTF-8", "ASCII"};
inline constexpr std::string_view kProcessTypes[] = {"Kassenbeleg-V1", "Bestellung-V1", "SonstigerVorgang"};
// Flags are text columns one character wide, not numeric ones. format_bool produces these two
// values for the truth words it knows and passes other text through unchanged, so such text ends
// up outside this list.
inline constexpr std::string_view kFlag[] = {"0", "1"};

// Every column of the twenty files in file order, with the type the export's
// published description gives it. The header lines are made from these names
// and index.xml and the export check read the types, so a column is named and
// typed in this one place.
inline constexpr ColumnType alphanumeric(int max_length) {
  // The accuracy stays 0 for text, in line with column_accuracy, which also answers 0 for a text
  // column.
  return {ColumnType::Kind::alphanumeric, max_length, 0, false};
}
// The length is 0 because numeric columns are described by their accuracy instead. The last member
// is what sets a whole number apart from decimals(0), which would otherwise have the same values.
inline constexpr ColumnType whole_number() { return {ColumnType::Kind::numeric, 0, 0, false}; }
inline constexpr ColumnType decimals(int accuracy) { return {ColumnType::Kind::numeric, 0, accuracy, true}; }

// The closing key every record begins with, and the receipt and line ids.
inline constexpr Column kZKasseId = Column{"Z_KASSE_ID", alphanumeric(50)}.required();
// The shared columns are constants, so each file that lists them gets the same width, content and
// obligation; a change here reaches every table below.
inline constexpr Column kZErstellung = Column{"Z_ERSTELLUNG", alphanumeric(30)}.holding(Content::timestamp).required();
// at_least_one is also set on REF_Z_NR and on AGENTUR_ID in kPaColumns, but not on other whole
// numbers such as BON_NR or TSE_ID.
inline constexpr Column kZNr = Column{"Z_NR", whole_number()}.required().at_least_one();
// Z_START_ID, Z_ENDE_ID and REF_BON_ID are declared with the same width of 40, but separately, so
// a new width here has to be repeated there.
inline constexpr Column kBonId = Column{"BON_ID", alphanumeric(40)}.required();
// kReferencesColumns uses the optional() form of this column. That leaves the constant itself as
// it is, so the line is still required in the other tables that list it.
inline constexpr Column kPosZeile = Column{"POS_ZEILE", alphanumeric(50)}.required();

// One column a line, as the published tables list them.
// clang-format off
inline constexpr Column kLinesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    {"GUTSCHEIN_NR", alphanumeric(50)},
    Column{"ARTIKELTEXT", alphanumeric(255)}.naming().required(),
    {"POS_TERMINAL_ID", alphanumeric(50)},
    Column{"GV_TYP", alphanumeric(30)}.one_of(kBusinessCaseTypes).required(),
    {"GV_NAME", alphanumeric(40)},
    Column{"INHAUS", alphanumeric(1)}.one_of(kFlag),
    Column{"P_STORNO", alphanumeric(1)}.one_of(kFlag),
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
// The three amounts may stay empty here, whereas the same kind of amounts per receipt in
// kTransactionsVatColumns are all required. Rows are told apart by kLineVatKey, so a line can have
// one row for each VAT key.
inline constexpr Column kLinesVatColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    Column{"UST_SCHLUESSEL", whole_number()}.holding(Content::vat_key).required(),
    {"POS_BRUTTO", decimals(5)},
    {"POS_NETTO", decimals(5)},
    {"POS_UST", decimals(5)},
};
// The article number, quantity and VAT key are required, while the base price amounts are not. The
// file has no row key in output_file_specs, so key_columns falls back to the closing key for it.
inline constexpr Column kSubitemsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    Column{"ZI_ART_NR", alphanumeric(50)}.naming().required(),
    {"ZI_GTIN", alphanumeric(50)},
    {"ZI_NAME", alphanumeric(60)},
    {"ZI_WARENGR_ID", alphanumeric(40)},
    {"ZI_WARENGR", alphanumeric(50)},
    Column{"ZI_MENGE", decimals(3)}.required(),
    {"ZI_FAKTOR", decimals(3)},
    {"ZI_EINHEIT", alphanumeric(50)},
    Column{"ZI_UST_SCHLUESSEL", whole_number()}.holding(Content::vat_key).required(),
    {"ZI_BASISPREIS_BRUTTO", decimals(5)},
    {"ZI_BASISPREIS_NETTO", decimals(5)},
    {"ZI_BASISPREIS_UST", decimals(5)},
};
// The address widths match those in kCashpointclosingColumns and kPaColumns (60, 60, 10, 62 and
// 3), so an address that fits one of these files fits the others. Unlike in those two, the VAT id
// is simply optional and has no condition.
inline constexpr Column kLocationColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"LOC_NAME", alphanumeric(60)}.required(),
    Column{"LOC_STRASSE", alphanumeric(60)}.required(),
    Column{"LOC_PLZ", alphanumeric(10)}.required(),
    Column{"LOC_ORT", alphanumeric(62)}.required(),
    Column{"LOC_LAND", alphanumeric(3)}.holding(Content::country).required(),
    Column{"LOC_USTID", alphanumeric(15)}.holding(Content::vat_id),
};
// The shared closing key must stay at the front, because closing_key_columns takes its names from
// the first positions of this table. STNR and USTID carry the same condition, which treats them as
// a pair instead of requiring each by itself.
inline constexpr Column kCashpointclosingColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"Z_BUCHUNGSTAG", alphanumeric(25)}.holding(Content::day),
    Column{"TAXONOMIE_VERSION", alphanumeric(10)}.required(),
    Column{"Z_START_ID", alphanumeric(40)}.required(),
    Column{"Z_ENDE_ID", alphanumeric(40)}.required(),
    Column{"NAME", alphanumeric(60)}.required(),
    Column{"STRASSE", alphanumeric(60)}.required(),
    Column{"PLZ", alphanumeric(10)}.required(),
    Column{"ORT", alphanumeric(62)}.required(),
    Column{"LAND", alphanumeric(3)}.holding(Content::country).required(),
    Column{"STNR", alphanumeric(20)}.required_when(Condition::tax_number_or_vat_id),
    Column{"USTID", alphanumeric(15)}.holding(Content::vat_id).required_when(Condition::tax_number_or_vat_id),
    Column{"Z_SE_ZAHLUNGEN", decimals(2)}.required(),
    Column{"Z_SE_BARZAHLUNGEN", decimals(2)}.required(),
};
// Brand, model and software may be empty, but the serial number and the base currency may not. The
// file is on closing level and has no row key of its own.
inline constexpr Column kCashregisterColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    {"KASSE_BRAND", alphanumeric(50)},
    {"KASSE_MODELL", alphanumeric(50)},
    Column{"KASSE_SERIENNR", alphanumeric(70)}.naming().required(),
    {"KASSE_SW_BRAND", alphanumeric(50)},
    {"KASSE_SW_VERSION", alphanumeric(50)},
    Column{"KASSE_BASISWAEH_CODE", alphanumeric(3)}.holding(Content::currency).required(),
    Column{"KEINE_UST_ZUORDNUNG", alphanumeric(1)}.one_of(kFlag),
};
// TERMINAL_ID is the row key here and therefore required. The columns that can name a terminal
// elsewhere, TERMINAL_ID in kTransactionsColumns and POS_TERMINAL_ID in kLinesColumns, have the
// same width of 50 but may be empty.
inline constexpr Column kSlavesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"TERMINAL_ID", alphanumeric(50)}.required(),
    {"TERMINAL_BRAND", alphanumeric(50)},
    {"TERMINAL_MODELL", alphanumeric(50)},
    Column{"TERMINAL_SERIENNR", alphanumeric(70)}.naming().required(),
    {"TERMINAL_SW_BRAND", alphanumeric(50)},
    {"TERMINAL_SW_VERSION", alphanumeric(50)},
};
// AGENTUR_ID is the row key and is required with at_least_one. In kLinesColumns and
// kBusinesscasesColumns the same name is a plain optional whole number, so the rules for it differ
// by file.
inline constexpr Column kPaColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"AGENTUR_ID", whole_number()}.at_least_one().required(),
    Column{"AGENTUR_NAME", alphanumeric(60)}.required(),
    Column{"AGENTUR_STRASSE", alphanumeric(60)}.required(),
    Column{"AGENTUR_PLZ", alphanumeric(10)}.required(),
    Column{"AGENTUR_ORT", alphanumeric(62)}.required(),
    Column{"AGENTUR_LAND", alphanumeric(3)}.holding(Content::country).required(),
    Column{"AGENTUR_STNR", alphanumeric(20)}.required_when(Condition::tax_number_or_vat_id),
    Column{"AGENTUR_USTID", alphanumeric(15)}.holding(Content::vat_id).required_when(Condition::tax_number_or_vat_id),
};
// The rate has two decimals, so 19 is written as 19,00. UST_SCHLUESSEL is the row key, and the
// other tables with VAT amounts use the same content kind for their key columns.
inline constexpr Column kVatColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"UST_SCHLUESSEL", whole_number()}.holding(Content::vat_key).required(),
    Column{"UST_SATZ", decimals(2)}.holding(Content::vat_rate).required(),
    Column{"UST_BESCHR", alphanumeric(55)}.required(),
};
// The fixed table holds two certificate columns and requires only the first. The header text is
// joined from this table; certificate_columns_for, certificate_column_name and
// certificate_column_type give the number, names and type for a longer certificate. All of them
// use kCertificateColumnWidth, so the widths agree.
inline constexpr Column kTseColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"TSE_ID", whole_number()}.required(),
    Column{"TSE_SERIAL", alphanumeric(68)}.holding(Content::tse_serial).naming().required(),
    Column{"TSE_SIG_ALGO", alphanumeric(21)}.one_of(kSignatureAlgorithms).required(),
    Column{"TSE_ZEITFORMAT", alphanumeric(31)}.one_of(kTimeFormats).required(),
    Column{"TSE_PD_ENCODING", alphanumeric(5)}.one_of(kProcessDataEncodings).required(),
    Column{"TSE_PUBLIC_KEY", alphanumeric(512)}.required(),
    Column{"TSE_ZERTIFIKAT_I", alphanumeric(kCertificateColumnWidth)}.required(),
    {"TSE_ZERTIFIKAT_II", alphanumeric(kCertificateColumnWidth)},
};
// GV_NAME and AGENTUR_ID belong to kBusinessCaseKey although they may be empty, so an empty value
// is an ordinary part of a row's key. Amounts keep up to five decimals, while the payment totals
// in kPaymentColumns have two.
inline constexpr Column kBusinesscasesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"GV_TYP", alphanumeric(30)}.one_of(kBusinessCaseTypes).required(),
    {"GV_NAME", alphanumeric(40)},
    {"AGENTUR_ID", whole_number()},
    Column{"UST_SCHLUESSEL", whole_number()}.holding(Content::vat_key).required(),
    Column{"Z_UMS_BRUTTO", decimals(5)}.required(),
    Column{"Z_UMS_NETTO", decimals(5)}.required(),
    Column{"Z_UST", decimals(5)}.required(),
};
// ZAHLART_WAEH alone is the row key, which allows one amount for each currency within a closing.
inline constexpr Column kCashPerCurrencyColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"ZAHLART_WAEH", alphanumeric(3)}.holding(Content::currency).required(),
    Column{"ZAHLART_BETRAG_WAEH", decimals(2)}.required(),
};
// The row key is type and name together. Two rows of type Unbar are therefore distinct as long as
// their names differ, and the name may be empty.
inline constexpr Column kPaymentColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    Column{"ZAHLART_TYP", alphanumeric(25)}.one_of(kPaymentTypes).required(),
    {"ZAHLART_NAME", alphanumeric(60)},
    Column{"Z_ZAHLART_BETRAG", decimals(2)}.required(),
};
// Name, id and type of the customer become required together under customer_recorded, while the
// address and VAT id only carry the customer mark. UMS_BRUTTO has two decimals, but the split by
// VAT key in kTransactionsVatColumns has five, so the two can differ by rounding.
inline constexpr Column kTransactionsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    Column{"BON_NR", whole_number()}.required(),
    Column{"BON_TYP", alphanumeric(30)}.one_of(kBonTypes).required(),
    Column{"BON_NAME", alphanumeric(60)}.required_when(Condition::other_receipt),
    {"TERMINAL_ID", alphanumeric(50)},
    Column{"BON_STORNO", alphanumeric(1)}.one_of(kFlag).required(),
    Column{"BON_START", alphanumeric(30)}.holding(Content::timestamp).required(),
    Column{"BON_ENDE", alphanumeric(30)}.holding(Content::timestamp).required(),
    Column{"BEDIENER_ID", alphanumeric(50)}.required(),
    {"BEDIENER_NAME", alphanumeric(50)},
    Column{"UMS_BRUTTO", decimals(2)}.required(),
    Column{"KUNDE_NAME", alphanumeric(50)}.required_when(Condition::customer_recorded).customer(),
    Column{"KUNDE_ID", alphanumeric(50)}.required_when(Condition::customer_recorded).customer(),
    Column{"KUNDE_TYP", alphanumeric(50)}.required_when(Condition::customer_recorded).customer(),
    Column{"KUNDE_STRASSE", alphanumeric(60)}.customer(),
    Column{"KUNDE_PLZ", alphanumeric(10)}.customer(),
    Column{"KUNDE_ORT", alphanumeric(62)}.customer(),
    Column{"KUNDE_LAND", alphanumeric(3)}.holding(Content::country).customer(),
    Column{"KUNDE_USTID", alphanumeric(15)}.holding(Content::vat_id).customer(),
    {"BON_NOTIZ", alphanumeric(255)},
};
// Transaction number, start, end, signature counter and signature all depend on
// signature_without_error, so they are required or waived as one group. TSE_ID and the process
// type are required in either case. The row key is BON_ID, not TSE_ID, which gives a receipt one
// row here.
inline constexpr Column kTransactionsTseColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    Column{"TSE_ID", whole_number()}.required(),
    Column{"TSE_TANR", whole_number()}.required_when(Condition::signature_without_error),
    Column{"TSE_TA_START", alphanumeric(30)}.holding(Content::utc_timestamp).required_when(Condition::signature_without_error),
    Column{"TSE_TA_ENDE", alphanumeric(30)}.holding(Content::utc_timestamp).required_when(Condition::signature_without_error),
    Column{"TSE_TA_VORGANGSART", alphanumeric(30)}.one_of(kProcessTypes).required(),
    Column{"TSE_TA_SIGZ", whole_number()}.required_when(Condition::signature_without_error),
    Column{"TSE_TA_SIG", alphanumeric(512)}.required_when(Condition::signature_without_error),
    {"TSE_TA_FEHLER", alphanumeric(200)},
    {"TSE_VORGANGSDATEN", alphanumeric(1000)},
};
// The line is optional here, so a reference can belong to a whole receipt or to one of its lines.
// REF_Z_KASSE_ID and REF_Z_NR share one condition, as both are needed to find the closing of a
// receipt referred to, while REF_BON_ID is required for every type.
inline constexpr Column kReferencesColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile.optional(),
    Column{"REF_TYP", alphanumeric(20)}.one_of(kReferenceTypes).required(),
    Column{"REF_NAME", alphanumeric(40)}.required_when(Condition::other_external_reference),
    Column{"REF_DATUM", alphanumeric(30)}.holding(Content::day_or_timestamp),
    Column{"REF_Z_KASSE_ID", alphanumeric(50)}.required_when(Condition::reference_to_receipt),
    Column{"REF_Z_NR", whole_number()}.at_least_one().required_when(Condition::reference_to_receipt),
    Column{"REF_BON_ID", alphanumeric(40)}.required(),
};
// All amounts are required, and BON_ID with UST_SCHLUESSEL tells the rows apart, so a receipt has
// one row for each VAT key.
inline constexpr Column kTransactionsVatColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    Column{"UST_SCHLUESSEL", whole_number()}.holding(Content::vat_key).required(),
    Column{"BON_BRUTTO", decimals(5)}.required(),
    Column{"BON_NETTO", decimals(5)}.required(),
    Column{"BON_UST", decimals(5)}.required(),
};
// The amount in the base currency is required, the one in the currency of payment is not, although
// its currency code is. No row key is set for this file, since one receipt may hold several
// payments of the same type and name.
inline constexpr Column kDatapaymentColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    Column{"ZAHLART_TYP", alphanumeric(25)}.one_of(kPaymentTypes).required(),
    {"ZAHLART_NAME", alphanumeric(60)},
    Column{"ZAHLWAEH_CODE", alphanumeric(3)}.holding(Content::currency).required(),
    {"ZAHLWAEH_BETRAG", decimals(2)},
    Column{"BASISWAEH_BETRAG", decimals(2)}.required(),
};
// TYP has a closed list but is not required, so an empty type is not ruled out by this table.
// Several price parts can share one line and VAT key, and the file has no row key.
inline constexpr Column kItemamountsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    kPosZeile,
    Column{"TYP", alphanumeric(20)}.one_of(kPriceTypes),
    Column{"UST_SCHLUESSEL", whole_number()}.holding(Content::vat_key).required(),
    {"PF_BRUTTO", decimals(5)},
    {"PF_NETTO", decimals(5)},
    {"PF_UST", decimals(5)},
};
// ABRECHNUNGSKREIS may be empty, and BON_ID is not declared as a row key for this file.
inline constexpr Column kAllocationGroupsColumns[] = {
    kZKasseId,
    kZErstellung,
    kZNr,
    kBonId,
    {"ABRECHNUNGSKREIS", alphanumeric(50)},
};
// clang-format on

// The columns after the closing key that tell a file's rows apart.
inline constexpr std::string_view kReceiptKey[] = {"BON_ID"};
// Key names are plain strings that nothing here compares with the column tables, so a column
// renamed above must be renamed in its key as well. They leave out the closing key, which comes in
// addition.
inline constexpr std::string_view kLineKey[] = {"BON_ID", "POS_ZEILE"};
inline constexpr std::string_view kLineVatKey[] = {"BON_ID", "POS_ZEILE", "UST_SCHLUESSEL"};
inline constexpr std::string_view kReceiptVatKey[] = {"BON_ID", "UST_SCHLUESSEL"};
inline constexpr std::string_view kTerminalKey[] = {"TERMINAL_ID"};
inline constexpr std::string_view kAgencyKey[] = {"AGENTUR_ID"};
// Used for the tse file only; transactions_tse also has a TSE_ID column but is keyed by receipt.
inline constexpr std::string_view kModuleKey[] = {"TSE_ID"};
inline constexpr std::string_view kVatKey[] = {"UST_SCHLUESSEL"};
// All four are needed: the same business case type may appear under several names, agencies and
// VAT keys within one closing.
inline constexpr std::string_view kBusinessCaseKey[] = {"GV_TYP", "GV_NAME", "AGENTUR_ID", "UST_SCHLUESSEL"};
inline constexpr std::string_view kPaymentTypeKey[] = {"ZAHLART_TYP", "ZAHLART_NAME"};
inline constexpr std::string_view kCurrencyKey[] = {"ZAHLART_WAEH"};

// The columns of `file`, in file order.
constexpr std::span<const Column> of(OutFile file) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a file added without its table. The spans refer to constants with static storage and stay
  // valid for the whole run.
  switch (file) {
    case OutFile::lines: return kLinesColumns;
    case OutFile::lines_vat: return kLinesVatColumns;
    case OutFile::subitems: return kSubitemsColumns;
    case OutFile::location: return kLocationColumns;
    case OutFile::cashpointclosing: return kCashpointclosingColumns;
    case OutFile::cashregister: return kCashregisterColumns;
    case OutFile::slaves: return kSlavesColumns;
    case OutFile::pa: return kPaColumns;
    case OutFile::vat: return kVatColumns;
    case OutFile::tse: return kTseColumns;
    case OutFile::businesscases: return kBusinesscasesColumns;
    case OutFile::cash_per_currency: return kCashPerCurrencyColumns;
    case OutFile::payment: return kPaymentColumns;
    case OutFile::transactions: return kTransactionsColumns;
    case OutFile::transactions_tse: return kTransactionsTseColumns;
    case OutFile::references: return kReferencesColumns;
    case OutFile::transactions_vat: return kTransactionsVatColumns;
    case OutFile::datapayment: return kDatapaymentColumns;
    case OutFile::itemamounts: return kItemamountsColumns;
    case OutFile::allocation_groups: return kAllocationGroupsColumns;
  }
  // Reached only for a value that matches no case. The empty span makes position_in answer -1, so
  // column_in refuses to compile for such a file.
  return {};
}

// The position of column `name` in `file`, -1 when the file has none.
constexpr int position_in(OutFile file, std::string_view name) {
  // Names are compared exactly, including letter case, and positions count from 0 with the closing
  // key included. BON_ID in lines gives 3, UST_SCHLUESSEL in lines_vat gives 5, and POS_ZEILE in
  // transactions gives -1.
  const auto all = of(file);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].name == name) return static_cast<int>(i);
  return -1;
}

// Because it is not constexpr, a consteval function may name it in a branch, and only an
// evaluation that really reaches the call fails.
void no_such_column();  // never defined: a call stops the compilation

}  // namespace pc::columns

namespace pc {

// A column as the checks name it: its name and its position in each of the
// files it was asked for. Made only by column_in, at compile time.
struct ColumnHandle {
  // A view only, so it has to refer to text with static storage, as a string literal does.
  std::string_view name;
  // One signed byte is enough: the widest table, transactions, has 23 columns, so its last
  // position is 22. A table with more than 128 columns would need a wider type here and in the
  // casts below.
  std::array<std::int8_t, kOutFileCount> position{};  // -1: not asked for in that file

  constexpr bool in(OutFile file) const { return position[static_cast<std::size_t>(file)] >= 0; }
  // Call it only where in(file) holds. For a file without the column, the -1 turns into the
  // largest std::size_t and would index far outside the record.
  constexpr std::size_t at(OutFile file) const {
    return static_cast<std::size_t>(position[static_cast<std::size_t>(file)]);
  }
};

// The column `name` of each of `files`; does not compile when one of them
// lacks it.
consteval ColumnHandle column_in(std::string_view name, std::initializer_list<OutFile> files) {
  ColumnHandle handle{name, {}};
  // The empty braces above set every position to 0, which would point at Z_KASSE_ID in files
  // nobody asked for; -1 marks them as absent.
  handle.position.fill(-1);
  for (OutFile file : files) {
    const int at = columns::position_in(file, name);
    // One file lacking the column is enough to stop the build. Asking for BON_ID in lines and tse
    // fails at tse, even though lines has it at position 3.
    if (at < 0) columns::no_such_column();
    handle.position[static_cast<std::size_t>(file)] = static_cast<std::int8_t>(at);
  }
  return handle;
}

// The column `name` of every file that has it; does not compile when none has.
consteval ColumnHandle column_anywhere(std::string_view name) {
  ColumnHandle handle{name, {}};
  handle.position.fill(-1);
  bool found = false;
  // Walks the enumerators as numbers, which needs them to run from 0 to kOutFileCount - 1 without
  // gaps. For GV_NAME this stores 9 for lines, 4 for businesscases and -1 for the rest, so a
  // caller has to ask in() before at().
  for (std::size_t f = 0; f < kOutFileCount; ++f) {
    const int at = columns::position_in(static_cast<OutFile>(f), name);
    handle.position[f] = static_cast<std::int8_t>(at);
    found = found || at >= 0;
  }
  // Files that lack the column are fine here; only a name found in none of them, such as a
  // misspelt one, stops the build.
  if (!found) columns::no_such_column();
  return handle;
}

// A column name written where a column of file F is read, as a string
// literal: it does not compile when F has no such column.
template <OutFile F>
struct ColumnOf {
  std::string_view name;
  // The implicit conversion lets a caller pass a bare literal where a ColumnOf<F> is expected.
  // Being consteval, the constructor runs the lookup during compilation, so it costs nothing at
  // run time and text known only at run time is not accepted.
  consteval ColumnOf(const char* text) : name(text) {  // NOLINT: converts from a literal on purpose
    if (columns::position_in(F, name) < 0) columns::no_such_column();
  }
};

}  // namespace pc
