/*
 * Holds the fixed catalogue of what the export check can report: for each rule its name, its
 * severity and a sentence on what it means. A finding carries only the rule's enum value, and
 * rule_info turns that value straight into a position in the table, so the table has to follow the
 * enum's order. A check at compile time stops the build when it does not. all_rules gives out the
 * same table for listing, and severity_name supplies the word for a severity. Nothing here changes
 * at run time, so the functions can be called in any order.
 */
#include "after_run/export_check/check_rules.h"

#include <iterator>

namespace pc {

namespace {

using enum Severity;

// A new rule needs its enumerator and its row at the same position. The severity belongs to the
// rule, not to the place that finds it: a repeated receipt, line, signature row or VAT key is
// reported under duplicate_key, and all of them are errors. For that reason a case that should
// weigh differently needs a rule of its own. The sentence describes the rule in general; the text
// with line numbers and amounts is put together where the finding is added, as ReceiptWording does
// for the rows of receipts.
constexpr RuleInfo kRules[] = {
    {Rule::file_unreadable, "file-unreadable", error, "a file of the twenty is missing or cannot be read"},
    {Rule::file_header, "file-header", error, "the header row is not the file's columns; its values are not checked"},
    {Rule::export_incomplete, "export-incomplete", error,
     "no finished run vouches for the folder, or a file changed since"},
    {Rule::medium, "medium", error, "index.xml, its document type or SHA256SUMS do not describe the files"},
    {Rule::medium_extra, "medium-extra", warning,
     "the medium holds a file SHA256SUMS does not list that holds no data (autorun.inf)"},
    {Rule::text_length, "text-length", error, "a text is longer than its column allows (counted in characters)"},
    {Rule::number_form, "number-form", error, "a numeric column holds something that is not a number in German form"},
    {Rule::number_decimals, "number-decimals", error,
     "a number has more decimals than its column's accuracy, or a whole-number column a fraction"},
    {Rule::number_grouping, "number-grouping", error, "a number carries digit grouping (1.234,50), which peers reject"},
    {Rule::number_range, "number-range", error,
     "a whole number out of range: Z_NR not positive, a negative id, more than 64 bits"},
    {Rule::value_list, "value-list", error, "a value outside the closed list of its column (flags are 0 or 1)"},
    {Rule::date_time_form, "date-time-form", error,
     "a date or time not in its form (ISO 8601; a day as YYYY-MM-DD; signature times in UTC)"},
    {Rule::country_code, "country-code", error, "a country that is not an ISO 3166 three-letter code"},
    {Rule::currency_code, "currency-code", error, "a currency that is not an ISO 4217 code"},
    {Rule::vat_id_form, "vat-id-form", error, "a VAT id that is not a country's two letters and up to 13 characters"},
    {Rule::mandatory, "mandatory", error, "a mandatory field is empty (with its conditions)"},
    {Rule::placeholder, "placeholder", error, "an id or name holds a placeholder such as None or null"},
    {Rule::control_character, "control-character", error, "a text holds a control character (NUL, U+0001 ...)"},
    {Rule::vat_key_reserved, "vat-key-reserved", warning, "a VAT key the format reserves for later use"},
    {Rule::vat_rate, "vat-rate", warning, "a VAT key whose rate is fixed carries another rate"},
    {Rule::tse_serial_form, "tse-serial-form", warning,
     "a signature module's serial is not the hexadecimal hash of its key"},
    {Rule::duplicate_key, "duplicate-key", error,
     "a row's key is given twice (a closing or receipt given twice is named once)"},
    {Rule::closing_rows, "closing-rows", error, "a closing has no row in a file every closing needs"},
    {Rule::receipt_rows, "receipt-rows", error, "a receipt of type Beleg has no lines or no payments"},
    {Rule::unknown_closing, "unknown-closing", error, "a row's closing has no row in cashpointclosing.csv"},
    {Rule::unknown_receipt, "unknown-receipt", error, "a receipt's row has no row in transactions.csv"},
    {Rule::unknown_line, "unknown-line", error, "a line's row has no row in lines.csv"},
    {Rule::unknown_vat_key, "unknown-vat-key", error, "a VAT key has no row in vat.csv for the closing"},
    {Rule::unknown_tse, "unknown-tse", error, "a TSE_ID has no row in tse.csv for the closing"},
    {Rule::unknown_agency, "unknown-agency", error, "an AGENTUR_ID other than 0 has no row in pa.csv"},
    {Rule::unknown_terminal, "unknown-terminal", warning, "a terminal has no row in slaves.csv for the closing"},
    {Rule::reference_unresolved, "reference-unresolved", error,
     "a reference to a receipt of a closing in the export names no receipt of it"},
    {Rule::sum_receipt_payments, "sum-receipt-payments", error,
     "a receipt's payments do not add up to its total (UMS_BRUTTO)"},
    {Rule::sum_receipt_vat, "sum-receipt-vat", error, "a receipt's VAT rows do not add up to its total (UMS_BRUTTO)"},
    {Rule::sum_line_vat, "sum-line-vat", error,
     "a receipt's lines of one VAT key do not add up to its VAT row of that key"},
    {Rule::sum_business_cases, "sum-business-cases", error,
     "a closing's business case differs from its receipts' lines"},
    {Rule::sum_payment_types, "sum-payment-types", error,
     "a closing's payment type differs from its receipts' payments"},
    {Rule::sum_closing_payments, "sum-closing-payments", error,
     "Z_SE_ZAHLUNGEN or Z_SE_BARZAHLUNGEN differs from the closing's payment types"},
    {Rule::sum_cash_per_currency, "sum-cash-per-currency", error,
     "a closing's cash in a currency differs from its receipts' cash payments"},
    {Rule::vat_amount, "vat-amount", warning,
     "a line's VAT differs by more than a cent from its gross at its key's rate in vat.csv"},
    {Rule::vat_key_historic, "vat-key-historic", warning,
     "a historic VAT key is used in a closing before the day its rate became historic"},
    {Rule::voided_line_positive, "voided-line-positive", warning,
     "a line marked voided (P_STORNO 1) adds a positive amount to a receipt of type Beleg that cancels none"},
    {Rule::z_nr_sequence, "z-nr-sequence", warning, "a register's Z numbers have a gap or a repeat"},
    {Rule::receipt_id_sequence, "receipt-id-sequence", warning,
     "a register's numeric receipt ids have a gap within a closing or into the next"},
    {Rule::tse_counter_sequence, "tse-counter-sequence", warning,
     "a signature module's transaction numbers have a gap or a repeat, or its signature counter a repeat"},
    {Rule::receipt_outside_range, "receipt-outside-range", warning,
     "a receipt id lies outside its closing's Z_START_ID..Z_ENDE_ID"},
    {Rule::left_out, "left-out", error, "the conversion left out a record of the input"},
    {Rule::sum_check, "sum-check", error, "the conversion's sum check found a difference or could not check"},
    {Rule::cross_check, "cross-check", error, "the conversion's cross-check found a difference or could not check"},
    {Rule::conversion_left_out, "conversion-left-out", error,
     "the medium's completion marker names a record of the input the conversion left out"},
    {Rule::conversion_serious, "conversion-serious", error,
     "the medium's completion marker names a serious problem of the conversion, or a failed exit status"},
    {Rule::tse_serial_hash, "tse-serial-hash", error,
     "a module's serial is not the SHA-256 of its public key, or its key is not its certificate's"},
    {Rule::tse_process_data, "tse-process-data", error,
     "the signed process data differs from the receipt's type, VAT rows or payments"},
    {Rule::tse_signature, "tse-signature", error,
     "a signature does not verify over the log message rebuilt from its row"},
    {Rule::tse_signature_unverified, "tse-signature-unverified", note,
     "signatures that cannot be verified: no readable key, an algorithm or time format not covered"},
    {Rule::tse_unsigned, "tse-unsigned", error,
     "a receipt has no signature row and no TSE_TA_FEHLER (training receipts included)"},
    {Rule::tse_counter, "tse-counter", warning,
     "a module's signature counters do not rise with its transaction numbers, or its times do not fit the receipt"},
    {Rule::tse_client, "tse-client", warning, "a signature verifies only with a client id other than KASSE_SERIENNR"},
    {Rule::tse_export_unreadable, "tse-export-unreadable", error,
     "the module's archive (--tse-export) cannot be read or is refused, or an entry of it is no log"},
    {Rule::tse_export_signature, "tse-export-signature", error,
     "a log of the module's archive does not verify against the module's key"},
    {Rule::tse_export_missing_log, "tse-export-missing-log", error,
     "a signature row has no finish log in the module's archive"},
    {Rule::tse_export_missing_row, "tse-export-missing-row", warning,
     "a finish log of the export's registers, within its signatures' span, has no signature row"},
    {Rule::tse_export_mismatch, "tse-export-mismatch", error,
     "a signature row differs from its logs in the module's archive"},
    {Rule::classic_bon_nr, "classic-bon-nr", note,
     "BON_NR holds the receipt's id; the strict profile writes its number"},
    {Rule::classic_references, "classic-references", note,
     "REF_BON_ID holds the referenced receipt's number; the strict profile writes its id, which joins"},
    {Rule::classic_orders, "classic-orders", note,
     "orders are left out, so receipt ids and signature counters have gaps; the strict profile keeps them"},
    {Rule::classic_price_type, "classic-price-type", note,
     "the price-finding TYP is base/extra; the strict profile writes base_amount/discount/extra_amount"},
    {Rule::classic_digit_grouping, "classic-digit-grouping", note,
     "amounts carry digit grouping (1.234,50); the strict profile writes 1234,50"},
    {Rule::classic_customer, "classic-customer", note,
     "a receipt's buyer is not written (KUNDE_* stay empty); the strict profile writes it"},
    {Rule::classic_agency, "classic-agency", note,
     "a line sold for a purchaser agency has no AGENTUR_ID; the strict profile writes it"},
    {Rule::classic_tse_failure, "classic-tse-failure", note,
     "a receipt whose signature module failed has no transactions_tse.csv row; the strict profile writes it with "
     "TSE_TA_FEHLER"},
};

// Compares each row's enumerator with the row's position. If the rows of unknown_receipt and
// unknown_terminal changed places, every lookup would still succeed, but a missing receipt would
// be reported as a warning about a terminal. Being constexpr, the comparison costs nothing at run
// time.
constexpr bool in_order_of_the_enum() {
  // Row 0 must hold the enumerator of value 0, row 1 that of value 1, and so on. A row left out in
  // the middle shows at once, because each row after it sits one position too early.
  for (std::size_t i = 0; i < std::size(kRules); ++i)
    if (static_cast<std::size_t>(kRules[i].rule) != i) return false;
  // The loop sees only rows that exist, so a row missing at the end would pass it; the length
  // catches that. classic_tse_failure stands here for the last enumerator: its value plus one is
  // the number of rules. A rule added after it in the enum has to take its place in this line, or
  // its row would not be asked for.
  return std::size(kRules) == static_cast<std::size_t>(Rule::classic_tse_failure) + 1;
}
// Turns a wrong order or length into a build error, which is what lets rule_info do without a
// search or a comparison of its own.
static_assert(in_order_of_the_enum(), "rule_info indexes the table by the rule");

}  // namespace

// The words are string literals, so the returned view stays valid for the whole run and callers
// need not copy it.
std::string_view severity_name(Severity severity) {
  // There is no default label, so a compiler that warns about switches over enums can point here
  // when a severity is added without a word.
  switch (severity) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::note: return "note";
  }
  // Reached only by a value that is none of the three enumerators. Without it the function would
  // end without returning a value, which is undefined; such a value is counted as an error and not
  // played down.
  return "error";
}

// Costs one array access, whatever the rule. The argument has to be a real enumerator, as the
// value is used as the index unchecked. The reference points into the constant table and stays
// valid for the whole run.
const RuleInfo& rule_info(Rule rule) { return kRules[static_cast<std::size_t>(rule)]; }

// The span carries the table's length with it and copies no rows. Its order is that of the enum,
// so the position of an entry is also the value of its rule, and a listing made from it groups the
// rules as the table does.
std::span<const RuleInfo> all_rules() { return kRules; }

}  // namespace pc
