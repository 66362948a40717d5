/*
 * Ties each output file to its name, table label, columns, level and row key, and answers
 * questions about them. The specs are built once, on first use, with header lines joined from the
 * column tables; spec_of then finds them by enumerator value, so their order must be that of
 * OutFile. Two further lists give the files in other orders, and the remaining functions derive
 * key texts, accuracies and the certificate columns.
 */
#include "fileset/file_table.h"

#include <string>
#include <utility>

#include "fileset/file_columns.h"

namespace pc {

namespace {

using namespace columns;

// Adds no line end. The separator depends on the text so far being non-empty, which works because
// no column name is empty.
std::string joined_names(std::span<const Column> columns) {
  std::string header;
  for (const auto& column : columns) {
    if (!header.empty()) header += kSeparator;
    header += column.name;
  }
  return header;
}

}  // namespace

// The local static is initialised on the first call, and concurrent first calls wait for it, so
// the reference can be kept and read freely.
const std::array<OutFileSpec, kOutFileCount>& output_file_specs() {
  static const std::array<OutFileSpec, kOutFileCount> specs = [] {
    // The fourth member, the header, is filled in below. Entries that end after the level have an
    // empty row key, which key_columns relies on.
    std::array<OutFileSpec, kOutFileCount> files{{
        {OutFile::lines, "lines.csv", "Bonpos", {}, kLinesColumns, Level::line, kLineKey},
        {OutFile::lines_vat, "lines_vat.csv", "Bonpos_USt", {}, kLinesVatColumns, Level::line, kLineVatKey},
        {OutFile::subitems, "subitems.csv", "Bonpos_Zusatzinfo", {}, kSubitemsColumns, Level::line},
        {OutFile::location, "location.csv", "Stamm_Orte", {}, kLocationColumns, Level::closing},
        {OutFile::cashpointclosing,
         "cashpointclosing.csv",
         "Stamm_Abschluss",
         {},
         kCashpointclosingColumns,
         Level::closing},
        {OutFile::cashregister, "cashregister.csv", "Stamm_Kassen", {}, kCashregisterColumns, Level::closing},
        {OutFile::slaves, "slaves.csv", "Stamm_Terminals", {}, kSlavesColumns, Level::closing, kTerminalKey},
        {OutFile::pa, "pa.csv", "Stamm_Agenturen", {}, kPaColumns, Level::closing, kAgencyKey},
        {OutFile::vat, "vat.csv", "Stamm_USt", {}, kVatColumns, Level::closing, kVatKey},
        {OutFile::tse, "tse.csv", "Stamm_TSE", {}, kTseColumns, Level::closing, kModuleKey},
        {OutFile::businesscases,
         "businesscases.csv",
         "Z_GV_Typ",
         {},
         kBusinesscasesColumns,
         Level::closing,
         kBusinessCaseKey},
        {OutFile::cash_per_currency,
         "cash_per_currency.csv",
         "Z_Waehrungen",
         {},
         kCashPerCurrencyColumns,
         Level::closing,
         kCurrencyKey},
        {OutFile::payment, "payment.csv", "Z_Zahlart", {}, kPaymentColumns, Level::closing, kPaymentTypeKey},
        {OutFile::transactions, "transactions.csv", "Bonkopf", {}, kTransactionsColumns, Level::receipt, kReceiptKey},
        {OutFile::transactions_tse,
         "transactions_tse.csv",
         "TSE_Transaktionen",
         {},
         kTransactionsTseColumns,
         Level::receipt,
         kReceiptKey},
        {OutFile::references, "references.csv", "Bon_Referenzen", {}, kReferencesColumns, Level::receipt},
        {OutFile::transactions_vat,
         "transactions_vat.csv",
         "Bonkopf_USt",
         {},
         kTransactionsVatColumns,
         Level::receipt,
         kReceiptVatKey},
        {OutFile::datapayment, "datapayment.csv", "Bonkopf_Zahlarten", {}, kDatapaymentColumns, Level::receipt},
        {OutFile::itemamounts, "itemamounts.csv", "Bonpos_Preisfindung", {}, kItemamountsColumns, Level::line},
        {OutFile::allocation_groups,
         "allocation_groups.csv",
         "Bonkopf_AbrKreis",
         {},
         kAllocationGroupsColumns,
         Level::receipt},
    }};
    // Static so that the joined texts outlive the lambda; a header that only views its text would
    // otherwise dangle.
    static std::array<std::string, kOutFileCount> headers;
    for (std::size_t i = 0; i < kOutFileCount; ++i) {
      headers[i] = joined_names(files[i].columns);
      files[i].header = headers[i];
    }
    return files;
  }();
  return specs;
}

// No range check: `id` must be a real enumerator.
const OutFileSpec& spec_of(OutFile id) { return output_file_specs()[static_cast<std::size_t>(id)]; }

const std::array<OutFile, kOutFileCount>& index_order() {
  // Each file must appear exactly once. A forgotten entry would still compile, leaving the last
  // place with enumerator value 0.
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
    // The array takes its size from its entries while the loop below reads kOutFileCount of them,
    // so a new file must be added here too.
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

// Column numbers are written as Roman numerals after the prefix: 14 takes X, then IV, and ends in
// XIV. Zero gives the bare prefix.
std::string certificate_column_name(std::size_t n) {
  // Must stay in descending order with the subtractive pairs included; with 1 before 4, the number
  // 4 would become IIII.
  static constexpr std::pair<std::size_t, std::string_view> kNumerals[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string name(kCertificateColumnPrefix);
  for (const auto& [value, numeral] : kNumerals)
    for (; n >= value; n -= value) name += numeral;
  return name;
}

// Relies on the closing key standing first in the cashpointclosing table.
std::string closing_key_columns() {
  std::string names;
  for (std::size_t i = 0; i < kClosingKeyWidth; ++i)
    names += (i ? " / " : "") + std::string(kCashpointclosingColumns[i].name);
  return names;
}

std::string key_columns(OutFile file) {
  // For lines_vat this gives "BON_ID / POS_ZEILE / UST_SCHLUESSEL"; a file without a row key, such
  // as location, gets the closing key.
  const auto key = spec_of(file).row_key;
  if (key.empty()) return closing_key_columns();
  std::string names;
  for (const auto name : key) names += (names.empty() ? "" : " / ") + std::string(name);
  return names;
}

// STK_BR in lines gives 5. A result of 0 can mean a whole number, a text column or an unknown
// name, and the caller cannot tell which.
int column_accuracy(OutFile file, std::string_view name) {
  for (const Column& column : spec_of(file).columns)
    if (column.name == name) return column.type.kind == ColumnType::Kind::numeric ? column.type.accuracy : 0;
  return 0;
}

std::size_t certificate_columns_for(std::size_t characters) {
  // Rounds up: one character more than a full column needs a second piece, and 0 characters need
  // none. The next line then keeps at least the columns of the fixed table.
  const std::size_t pieces = (characters + kCertificateColumnWidth - 1) / kCertificateColumnWidth;
  return pieces > kTableCertificateColumns ? pieces : kTableCertificateColumns;
}

// Uses the same width as certificate_columns_for, so each piece fits its column.
ColumnType certificate_column_type() { return columns::alphanumeric(static_cast<int>(kCertificateColumnWidth)); }

}  // namespace pc
