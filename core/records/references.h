// The reference columns of references.csv under the strict profile, shared
// by the head reference and the line references: the referenced receipt by
// its own id, and the closing it belongs to where the reference leaves that
// out and the receipt is part of the run.
#pragma once

#include <string>

#include "fileset/output_files.h"
#include "json/json_value.h"
#include "records/transaction_context.h"

namespace pc {

// The REF_TYP with which a reference names a receipt of a cash register.
inline constexpr std::string_view kTransactionReference = "Transaktion";

// Whether `id` can name a receipt: a number or a text. Any other id (true,
// false, null, an object, a list) names none, not even a receipt with the
// same id, and is written as given.
bool names_a_receipt(Value id);

// REF_BON_ID of an id that names no receipt: its JSON text (`true`,
// `{"n":1}`), so the reader sees what the input gave.
std::string id_as_given(Value id);

// The warning for a reference whose id names no receipt.
std::string no_receipt_id_warning(Value id, const TransactionContext& tx);

// Appends REF_TYP, REF_NAME, REF_DATUM, REF_Z_KASSE_ID, REF_Z_NR and
// REF_BON_ID of `reference` (whose `type` and `id` are read already) to
// `row`. REF_BON_ID is the id as given (id_as_given for one that names no
// receipt, which is warned about and joins nothing). For a reference of type
// "Transaktion" to a receipt of the run, an absent or empty date, cash
// register id or closing number is filled from that receipt's closing
// (Z_ERSTELLUNG, Z_KASSE_ID, Z_NR); one to a receipt outside the run is
// warned about and written as given.
void append_strict_reference(Record& row, Value reference, Value type, Value id, const TransactionContext& tx);

// Appends the same columns as the classic profile writes them: REF_TYP,
// REF_NAME, REF_DATUM, REF_Z_KASSE_ID and REF_Z_NR as given (empty when
// absent) and `ref_bon_id`, the receipt number the id was mapped to or the
// id itself where it could not be.
void append_classic_reference(Record& row, Value reference, Value type, const std::string& ref_bon_id);

}  // namespace pc
