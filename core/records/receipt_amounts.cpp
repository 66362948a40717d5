/*
 * Turns one transaction's VAT totals, payments and signature values into rows of three output
 * files. Each writer starts a Record with tx.row, appends the values in column order and hands it
 * to files only when complete, so a FieldError raised midway drops the unfinished row. The two
 * list writers keep their whole loop in one try block, so rows written before the failing element
 * stay. A caught failure is noted on the transaction as a left-out row, reported under its site
 * and shown as a warning.
 */
#include "records/receipt_amounts.h"

#include <string>

#include "json/text_form.h"
#include "records/defaults.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

// A step of the path to the signature values, which must be an object.
Value object_at(Value parent, std::string_view key) {
  Value v = required(parent, key);
  if (!v.is_object()) throw FieldError("'" + std::string(key) + "' is not an object");
  return v;
}

}  // namespace

void write_receipt_vat(Value data, const TransactionContext& tx, OutputFiles& files) {
  const Value totals = data["amounts_per_vat_id"];
  // Only an absent key ends here quietly. Whatever else stands there goes on to list_of inside the
  // try block, so that a failure is reported.
  if (totals.is_absent()) return;
  Value current = totals;  // what the message quotes when the list itself is unusable
  try {
    for (Value total : list_of(totals, "amounts_per_vat_id")) {
      // Moved on before any field is read, so that the catch block quotes the very element that
      // failed.
      current = total;
      Record r = tx.row(OutFile::transactions_vat);
      r.text(required(total, "id"))                // UST_SCHLUESSEL
          .amount(required(total, "incl_vat"), 2)  // BON_BRUTTO
          .amount(required(total, "excl_vat"), 2)  // BON_NETTO
          .amount(required(total, "vat"), 2);      // BON_UST
      files.write(r);
    }
  } catch (const FieldError& e) {
    // One note stands for the failing element and all after it: of three totals whose second lacks
    // "vat", the first row is written, the second and third are not.
    tx.leave_out_row(OutFile::transactions_vat, Value{}, std::string("the rest of the list: ") + e.what());
    report_exception(Site::receipt_vat, e.what());
    warn_invalid_json("Bonkopf_UST Info missing at :" + text_form(current));
  }
}

void write_receipt_payments(Value data, const TransactionContext& tx, OutputFiles& files) {
  const Value payments = data["payment_types"];
  if (payments.is_absent()) return;
  Value current = payments;
  try {
    for (Value payment : list_of(payments, "payment_types")) {
      current = payment;
      Record r = tx.row(OutFile::datapayment);
      const Value type = required(payment, "type");
      // Strict translates a text type into its official name; a type that is no text, and every
      // type under classic, is written as the input gives it.
      if (tx.profile == Profile::strict && type.is_string()) r.text(defaults::official_payment_type(type.raw()));
      else r.text(type);                                                // ZAHLART_TYP
      // An absent name, currency or foreign amount gets a fallback here, while the amount is
      // passed on without one.
      r.text(payment.get("name", defaults::empty()))                    // ZAHLART_NAME
          .text(payment.get("currency_code", defaults::currency()))     // ZAHLWAEH_CODE
          .amount(payment.get("foreign_amount", defaults::empty()), 2)  // ZAHLWAEH_BETRAG
          .amount(payment["amount"], 2);                                // BASISWAEH_BETRAG
      files.write(r);
    }
  } catch (const FieldError& e) {
    tx.leave_out_row(OutFile::datapayment, Value{}, std::string("the rest of the list: ") + e.what());
    report_exception(Site::receipt_payments, e.what());
    warn_invalid_json("Payment types information missing at:" + text_form(current));
  }
}

// A module that failed gives its error text, and no signature or counter:
// strict writes the row with what the module gave, the rest empty, so that
// TSE_TA_FEHLER records the failure.
bool module_failed(Value transaction) {
  // Only a non-empty text counts as a failure. With a null, a number or "" as the description, the
  // row takes the ordinary path with its required fields.
  const Value error = transaction["security"]["tse"]["finish_transaction"]["error_description"];
  return error.is_string() && !error.raw().empty();
}

// Reads without object_at and required, so a value the module did not give becomes an empty column
// instead of ending the row. The error text needs no fallback, because the caller has found it
// non-empty.
void write_failed_signature(Value transaction, const TransactionContext& tx, OutputFiles& files) {
  const Value empty = defaults::empty();
  const Value tse = transaction["security"]["tse"];
  const Value start = tse["start_transaction"];
  const Value finish = tse["finish_transaction"];
  Record r = tx.row(OutFile::transactions_tse);
  r.text(tse.get("module_id", empty))                // TSE_ID
      .text(tse.get("transaction_number", empty))    // TSE_TANR
      .text(start.get("log_time", empty))            // TSE_TA_START
      .text(finish.get("log_time", empty))           // TSE_TA_ENDE
      .text(finish.get("process_type", empty))       // TSE_TA_VORGANGSART
      .text(finish.get("signature_counter", empty))  // TSE_TA_SIGZ
      .text(finish.get("signature", empty))          // TSE_TA_SIG
      .text(finish["error_description"])             // TSE_TA_FEHLER
      .text(finish.get("process_data", empty));      // TSE_VORGANGSDATEN
  files.write(r);
}

void write_receipt_signature(Value transaction, const TransactionContext& tx, OutputFiles& files) {
  if (!transaction.contains("security")) return;
  // Has to come before the try block: the required fields below would throw on the signature a
  // failed module lacks, and the row with its error text would be lost.
  if (tx.profile == Profile::strict && module_failed(transaction)) {
    write_failed_signature(transaction, tx, files);
    return;
  }
  try {
    const Value tse = object_at(transaction["security"], "tse");
    const Value start = object_at(tse, "start_transaction");
    const Value finish = object_at(tse, "finish_transaction");
    Record r = tx.row(OutFile::transactions_tse);
    r.text(required(tse, "module_id"))                             // TSE_ID
        .text(required(tse, "transaction_number"))                 // TSE_TANR
        .text(required(start, "log_time"))                         // TSE_TA_START
        .text(required(finish, "log_time"))                        // TSE_TA_ENDE
        .text(required(finish, "process_type"))                    // TSE_TA_VORGANGSART
        .text(required(finish, "signature_counter"))               // TSE_TA_SIGZ
        .text(required(finish, "signature"))                       // TSE_TA_SIG
        .text(finish.get("error_description", defaults::empty()))  // TSE_TA_FEHLER
        .text(finish.get("process_data", defaults::empty()));      // TSE_VORGANGSDATEN
    files.write(r);
  } catch (const FieldError& e) {
    // A strict run with a failed module has returned above, so this counts failures under the
    // other profile only, in addition to the left-out row.
    if (module_failed(transaction)) tx.count_unwritten(ClassicUnwritten::tse_failure);
    tx.leave_out_row(OutFile::transactions_tse, Value{}, e.what());
    report_exception(Site::receipt_signature, e.what());
    runlog::warning("Transaction Security info missing in " + text_form(transaction));
    invalidJsonError("Transaction Security info missing");
  }
}

}  // namespace pc
