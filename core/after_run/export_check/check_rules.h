// The rules of the export check, each with the name a finding carries, its
// severity and what it means for the medium. One table, so that the log, the
// summary per rule, the run report and the table in docs/checks.md cannot drift apart.
//
// An error breaks a rule of the format: an auditor's validator would reject
// the medium or question it. A warning is legal but worth a look (a gap in
// the Z numbers, an unknown VAT key). A note explains a property of the
// default output that the strict profile changes; each is given once per
// export, never once per row. The one other note tells which signatures
// could not be verified and why, so that none passes unseen.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace pc {

enum class Severity { error, warning, note };

// "error", "warning", "note": the words of the log and the run report.
std::string_view severity_name(Severity severity);

enum class Rule {
  // The files as files.
  file_unreadable,
  file_header,
  export_incomplete,
  medium,
  medium_extra,
  // Values, one cell at a time.
  text_length,
  number_form,
  number_decimals,
  number_grouping,
  number_range,
  value_list,
  date_time_form,
  country_code,
  currency_code,
  vat_id_form,
  mandatory,
  placeholder,
  control_character,
  vat_key_reserved,
  vat_rate,
  tse_serial_form,
  // Keys and references between the files.
  duplicate_key,
  closing_rows,
  receipt_rows,
  unknown_closing,
  unknown_receipt,
  unknown_line,
  unknown_vat_key,
  unknown_tse,
  unknown_agency,
  unknown_terminal,
  reference_unresolved,
  // Sums, to the cent.
  sum_receipt_payments,
  sum_receipt_vat,
  sum_line_vat,
  sum_business_cases,
  sum_payment_types,
  sum_closing_payments,
  sum_cash_per_currency,
  // A line's figures against the closing's VAT keys and its own flags.
  vat_amount,
  vat_key_historic,
  voided_line_positive,
  // Sequences.
  z_nr_sequence,
  receipt_id_sequence,
  tse_counter_sequence,
  receipt_outside_range,
  // What the conversion that wrote the folder knows.
  left_out,
  sum_check,
  cross_check,
  // What the medium's completion marker says of the run that wrote it.
  conversion_left_out,
  conversion_serious,
  // The signature module's records: keys, process data, signatures.
  tse_serial_hash,
  tse_process_data,
  tse_signature,
  tse_signature_unverified,
  tse_unsigned,
  tse_counter,
  tse_client,
  // The module's own archive held against the signature rows.
  tse_export_unreadable,
  tse_export_signature,
  tse_export_missing_log,
  tse_export_missing_row,
  tse_export_mismatch,
  // Properties of the default output.
  classic_bon_nr,
  classic_references,
  classic_orders,
  classic_price_type,
  classic_digit_grouping,
  // What the input held that the default output has no place for.
  classic_customer,
  classic_agency,
  classic_tse_failure,
};

struct RuleInfo {
  Rule rule;
  std::string_view name;  // as findings, the log and the report carry it
  Severity severity;
  std::string_view meaning;  // what a finding means for the medium (English)
};

const RuleInfo& rule_info(Rule rule);

// Every rule, in the order above.
std::span<const RuleInfo> all_rules();

}  // namespace pc
