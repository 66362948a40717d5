#include "records/transactions.h"

#include <array>
#include <string>
#include <string_view>

#include "fileset/field_format.h"
#include "json/text_form.h"
#include "records/defaults.h"
#include "records/lines.h"
#include "records/receipt_amounts.h"
#include "records/references.h"
#include "records/scratch_totals.h"
#include "records/transaction_context.h"
#include "records/vat_derivation.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

// The keys a head needs for its header records (rf_tHead).
constexpr std::array<std::string_view, 7> kHeadKeys{
    "type", "closing_cash_register", "id", "number", "timestamp_start", "timestamp_end", "user"};

void report_incomplete_transaction(Value transaction) {
  const std::string text = text_form(transaction);
  runlog::info("Transaction header missing (head, data). Pls verify:" + text);
  runlog::info("Will try to take all info that is possible.");
  invalidJsonError("Info:  Transaction missing either head or data in:" + text);
}

Value complete_head(Value transaction) {
  const Value head = transaction["head"];
  if (!head.is_object()) throw FieldError(head.is_absent() ? "head is missing" : "head is not an object");
  for (auto key : kHeadKeys)
    if (!head.contains(key)) throw FieldError("head lacks '" + std::string(key) + "'");
  return head;
}

// Orders are left out while they are not wanted: a receipt whose first
// line's business case is named "Bestellung". Later lines are not looked at.
bool is_order(Value lines) {
  if (!lines.is_array() || lines.size() == 0) throw FieldError("lines is not a list with a line: " + text_form(lines));
  const Value business_case = required(*lines.elements().begin(), "business_case");
  if (!business_case.is_object()) throw FieldError("business case of the first line is not an object");
  const Value name = business_case["name"];
  return name.is_string() && name.raw() == "Bestellung";
}

// The customer columns: empty under classic; strict fills them from the
// head's buyer.
void append_customer(Record& r, Value head, const TransactionContext& tx) {
  if (tx.profile != Profile::strict) {
    for (int column = 0; column < 8; ++column) r.text("");  // KUNDE_NAME ... KUNDE_USTID
    return;
  }
  const Value empty = defaults::empty();
  const Value buyer = head["buyer"];
  if (!buyer.is_absent() && !buyer.is_object()) throw FieldError("head buyer is not an object");
  const Value address = buyer["address"];
  if (!address.is_absent() && !address.is_object()) throw FieldError("head buyer address is not an object");
  r.text(buyer.get("name", empty))                // KUNDE_NAME
      .text(buyer.get("buyer_export_id", empty))  // KUNDE_ID
      .text(buyer.get("type", empty))             // KUNDE_TYP
      .text(address.get("street", empty))         // KUNDE_STRASSE
      .text(address.get("postal_code", empty))    // KUNDE_PLZ
      .text(address.get("city", empty))           // KUNDE_ORT
      .text(address.get("country_code", empty))   // KUNDE_LAND
      .text(buyer.get("vat_id_number", empty));   // KUNDE_USTID
}

void write_transaction_row(Value head, Value data, const TransactionContext& tx, OutputFiles& files) {
  const Value user = head["user"];
  if (!user.is_object()) throw FieldError("head user is not an object");
  const Value terminal = head["closing_cash_register"];

  // Classic has always repeated the id here; strict writes the receipt number.
  const Value bon_nr = tx.profile == Profile::strict ? head["number"] : head["id"];
  // A receipt without its user's id keeps its rows under strict; the
  // export check names the empty column.
  const Value user_id = tx.profile == Profile::strict ? user.get("id", defaults::empty()) : user["id"];
  Record r = tx.row(OutFile::transactions);                              // closing key, BON_ID
  r.text(bon_nr)                                                         // BON_NR
      .text(head["type"])                                                // BON_TYP
      .text(head.get("name", defaults::empty()))                         // BON_NAME
      .text(terminal.get("slave_id", defaults::empty()))                 // TERMINAL_ID
      .text(flag_or(head, "storno", "0"))                                // BON_STORNO
      .text(head["timestamp_start"])                                     // BON_START
      .text(head["timestamp_end"])                                       // BON_ENDE
      .text(user_id)                                                     // BEDIENER_ID
      .text(user.get("name", defaults::empty()))                         // BEDIENER_NAME
      .amount(data.get("full_amount_incl_vat", defaults::amount()), 2);  // UMS_BRUTTO
  append_customer(r, head, tx);
  r.text(data.get("notes", defaults::empty()));  // BON_NOTIZ
  files.write(r);
  if (head.contains("buyer")) tx.count_unwritten(ClassicUnwritten::customer);
}

// One reference of the head: the receipt it refers to, by the head number
// that MAPPING holds for its id. A reference to a receipt outside the run
// (a cancellation of last month's receipt) keeps its id as given, as a line
// reference does; one that cannot be read gets no row. Both once ended the
// process; now the run goes on and ends with exit status 2.
void write_one_head_reference(Value head, Value references, const TransactionContext& tx, const IdMap& mapping,
                              OutputFiles& files) {
  try {
    const Value type = required(references, "type");
    const Value id = required(references, "id");
    if (tx.profile == Profile::strict) {
      Record r = tx.row(OutFile::references);
      r.text(defaults::empty());  // POS_ZEILE
      append_strict_reference(r, references, type, id, tx);
      files.write(r);
      return;
    }
    std::string ref_bon_id;
    if (!names_a_receipt(id)) {
      ref_bon_id = id_as_given(id);
      runlog::warning(no_receipt_id_warning(id, tx));
      tx.note_stop_condition("receipt " + tx.where(Value{}) + " refers by the id " + ref_bon_id +
                             ", which names no receipt");
    } else if (const auto number = mapping.find(id)) {
      ref_bon_id = *number;
    } else {
      report_exception(Site::unknown_head_reference, "no transaction with the id " + text_form(id));
      runlog::info("REF_Bon ID mapping to Number not possible at" + text_form(references));
      tx.note_stop_condition("receipt " + tx.where(Value{}) + " refers to the receipt " + text_form(id) +
                             ", which no earlier receipt of the run is");
      ref_bon_id = text_form(id);
    }
    Record r = tx.row(OutFile::references);
    r.text(defaults::empty());  // POS_ZEILE
    append_classic_reference(r, references, type, ref_bon_id);
    files.write(r);
  } catch (const FieldError& e) {
    report_exception(Site::head_reference, e.what());
    const std::string message = "Transaction Head Reference missing Variables" + text_form(head);
    warn_invalid_json(message);
    tx.leave_out_row(OutFile::references, Value{}, std::string("head reference: ") + e.what());
    tx.note_stop_condition("receipt " + tx.where(Value{}) + " has a head reference that cannot be read: " + e.what());
  }
}

// The head's `references`: one reference, or a list of them as other cash
// register systems write it, each giving its own row.
void write_head_reference(Value head, const TransactionContext& tx, const IdMap& mapping, OutputFiles& files) {
  const Value references = head["references"];
  if (!references.is_array()) {
    write_one_head_reference(head, references, tx, mapping, files);
    return;
  }
  for (Value reference : references.elements()) write_one_head_reference(head, reference, tx, mapping, files);
}

// The VAT entries of every line whose net and VAT would be derived: a key
// without a rate leaves the receipt out before any row of it is written.
void check_line_vat_keys(Value lines, const TransactionContext& tx) {
  if (!lines.is_array()) return;
  for (Value line : lines.elements()) {
    const Value business_case = line["business_case"];
    if (!business_case.is_object()) continue;
    if (tx.profile == Profile::strict && tx.vat_rates)
      check_known_rates(business_case["amounts_per_vat_id"], *tx.vat_rates);
    else check_derivable_vat_keys(business_case["amounts_per_vat_id"]);
  }
}

void write_allocation_groups(Value head, const TransactionContext& tx, OutputFiles& files) {
  if (!head.contains("allocation_groups")) {
    Record r = tx.row(OutFile::allocation_groups);
    r.text("");  // ABRECHNUNGSKREIS
    files.write(r);
    return;
  }
  for (Value group : list_of(head["allocation_groups"], "allocation_groups")) {
    Record r = tx.row(OutFile::allocation_groups);
    r.text(group);  // ABRECHNUNGSKREIS
    files.write(r);
  }
}

void convert_transaction(Value transaction, const DocumentContext& doc, OutputFiles& files, IdMap& mapping,
                         scratch::RunTotals& totals) {
  if (!transaction.is_object()) throw FieldError("transaction is not an object");
  const Value head = complete_head(transaction);

  const Value terminal = head["closing_cash_register"];
  if (!terminal.is_object()) throw FieldError("head closing_cash_register is not an object");
  TransactionContext tx;
  tx.closing_key = doc.closing_key;
  // Strict: the terminal the receipt was recorded on, none for the register
  // itself; classic: the register's id.
  tx.pos_id = doc.profile == Profile::strict ? terminal.get("slave_id", defaults::empty())
                                             : terminal.get("id", doc.default_pos_id);
  tx.bon_id = head["id"];
  tx.number = head["number"];
  tx.left_out = doc.left_out;
  tx.profile = doc.profile;
  tx.receipts = doc.receipts;
  tx.vat_rates = &doc.vat_rates;
  mapping.set(tx.bon_id, tx.number);

  const Value data = transaction["data"];
  if (!data.is_object()) throw FieldError(data.is_absent() ? "data is missing" : "data is not an object");
  if (!data.contains("lines")) {
    const std::string text = text_form(data);
    runlog::info("No Lines in Transaction. Will skip entry:\n " + text);
    console_line("Info: No Lines in Transaction. Will skip entry:\n " + text);
    doc.leave_out(LeftOutKind::receipt, tx.where(Value{}), "no lines");
    return;
  }
  const Value lines = data["lines"];
  // Strict keeps orders: their receipt ids and signature counters belong
  // to the sequence an auditor follows.
  const bool keep_orders = defaults::kKeepOrders || doc.profile == Profile::strict;
  const bool order = is_order(lines);  // also refuses a receipt without a line
  if (!keep_orders && order) {
    doc.leave_out(LeftOutKind::order, tx.where(Value{}), "order");
    return;
  }

  try {
    check_line_vat_keys(lines, tx);
  } catch (const UnusableVatKey& e) {
    doc.leave_out(LeftOutKind::receipt, tx.where(Value{}), e.what());
    tx.note_stop_condition("receipt " + tx.where(Value{}) + ": " + e.what());
    return;
  }

  // Classic claims the in-house case when the head says nothing; strict
  // leaves it open.
  tx.in_house = flag_or(head, "in_house", doc.profile == Profile::strict ? "" : "1");
  write_transaction_row(head, data, tx, files);
  const Value type = head["type"];
  if (type.is_string() && type.raw() == "Beleg")
    totals.append_full(data.get("full_amount_incl_vat", defaults::amount()));
  if (head.contains("references")) write_head_reference(head, tx, mapping, files);
  write_allocation_groups(head, tx, files);

  write_receipt_vat(data, tx, files);
  write_receipt_payments(data, tx, files);
  write_lines(lines, tx, mapping, files);
  write_receipt_signature(transaction, tx, files);
}

// One receipt under its guard: a receipt that fails is named and left out.
void convert_guarded(Value transaction, std::size_t index, const DocumentContext& doc, OutputFiles& files,
                     IdMap& mapping, scratch::RunTotals& totals) {
  if (transaction.is_object() && !(transaction.contains("head") && transaction.contains("data")))
    report_incomplete_transaction(transaction);
  try {
    convert_transaction(transaction, doc, files, mapping, totals);
  } catch (const FieldError& e) {
    // The receipt's rows from the failure on are missing (all of them when
    // its head failed).
    const Value id = transaction["head"]["id"];
    doc.leave_out(LeftOutKind::receipt, id.is_absent() ? "transactions[" + std::to_string(index) + "]" : text_form(id),
                  e.what());
    report_exception(Site::transaction, e.what());
    const std::string text = text_form(transaction);
    console_line("Info: Could not create all files for the following Transaction: " + text);
    runlog::info("Could not create all files for the following Transaction: " + text);
  }
}

}  // namespace

bool write_transactions(const DocumentContext& doc, OutputFiles& files, IdMap& mapping, scratch::RunTotals& totals,
                        const BetweenReceipts& go_on) {
  if (!doc.transactions.is_array()) throw DocumentError("transactions is not a list");
  // The receipts are visited one by one and the visit cannot be left early
  // but by an exception.
  struct Stopped {};
  std::size_t index = 0;
  try {
    doc.transactions.for_each_element([&](Value transaction) {
      if (go_on && !go_on(index)) throw Stopped{};
      convert_guarded(transaction, index, doc, files, mapping, totals);
      ++index;
    });
  } catch (const Stopped&) {
    return false;
  }
  return true;
}

}  // namespace pc
