/*
 * Appends the six reference columns to a row that the caller has started, in one form per profile.
 * The strict form looks the referenced receipt up in tx.receipts and fills gaps from the closing
 * found there; the classic form copies what is given and leaves the rest empty. Columns go by
 * position, so both forms must keep the order from REF_TYP to REF_BON_ID.
 */
#include "records/references.h"

#include <string>

#include "json/text_form.h"
#include "records/defaults.h"
#include "report/run_log.h"

namespace pc {

namespace {

// A null is neither absent nor an empty text, so it counts as given and is not filled.
bool left_out(Value v) { return v.is_absent() || (v.is_string() && v.raw().empty()); }

// The reference's own value of `key`, or `filler` where it leaves it out.
void append_given_or(Record& row, Value reference, std::string_view key, const std::string* filler) {
  // A filler replaces both an absent value and ""; without one, an absent value becomes the empty
  // default.
  const Value given = reference[key];
  if (left_out(given) && filler) row.text(std::string_view(*filler));
  else row.text(given.is_absent() ? defaults::empty() : given);
}

}  // namespace

bool names_a_receipt(Value id) { return id.is_number() || id.is_string(); }

std::string id_as_given(Value id) { return json_text(id); }

std::string no_receipt_id_warning(Value id, const TransactionContext& tx) {
  return "references.csv: receipt " + tx.where(Value{}) + " refers by the id " + id_as_given(id) +
         ", which is neither a number nor a text and so names no receipt; the id is written as given";
}

void append_strict_reference(Record& row, Value reference, Value type, Value id, const TransactionContext& tx) {
  const bool joins = names_a_receipt(id);
  const bool to_receipt = type.is_string() && type.raw() == kTransactionReference;
  // Stays null when the type is another, the id cannot name a receipt, the run has no index or the
  // index lacks the id. All later filling hangs on this pointer.
  const ClosingPlace* place = to_receipt && joins && tx.receipts ? tx.receipts->find(id) : nullptr;
  if (!joins) runlog::warning(no_receipt_id_warning(id, tx));
  else if (to_receipt && !place)
    runlog::warning("references.csv: receipt " + tx.where(Value{}) + " refers to the receipt " + text_form(id) +
                    ", which is not part of this run; its closing is written as the reference gives it");
  row.text(type)                                        // REF_TYP
      .text(reference.get("name", defaults::empty()));  // REF_NAME
  // The date of a receipt in the run is its closing's creation, whatever
  // the reference gives (often the receipt's own time).
  if (place) row.text(std::string_view(place->z_erstellung));  // REF_DATUM
  else append_given_or(row, reference, "date", nullptr);
  // With a place found, a reference giving cash_register_id "" and cash_point_closing 5 gets the
  // register id of the place and keeps its 5.
  append_given_or(row, reference, "cash_register_id", place ? &place->z_kasse_id : nullptr);  // REF_Z_KASSE_ID
  append_given_or(row, reference, "cash_point_closing", place ? &place->z_nr : nullptr);      // REF_Z_NR
  if (joins) row.text(id);                                                                    // REF_BON_ID
  else row.text(std::string_view(id_as_given(id)));
}

void append_classic_reference(Record& row, Value reference, Value type, const std::string& ref_bon_id) {
  row.text(type)                                                     // REF_TYP
      .text(reference.get("name", defaults::empty()))                // REF_NAME
      .text(reference.get("date", defaults::empty()))                // REF_DATUM
      .text(reference.get("cash_register_id", defaults::empty()))    // REF_Z_KASSE_ID
      .text(reference.get("cash_point_closing", defaults::empty()))  // REF_Z_NR
      .text(ref_bon_id);                                             // REF_BON_ID
}

}  // namespace pc
