// A receipt's VAT totals (transactions_vat.csv), its payments
// (datapayment.csv) and its signature record (transactions_tse.csv). Each
// group is guarded by itself: a failure costs rows of that group only, never
// the transaction.
#pragma once

#include "fileset/output_files.h"
#include "json/json_value.h"
#include "records/transaction_context.h"

namespace pc {

// One row per element of data.amounts_per_vat_id, until the first that
// cannot be written.
void write_receipt_vat(Value data, const TransactionContext& tx, OutputFiles& files);

// One row per element of data.payment_types, until the first that cannot be
// written.
void write_receipt_payments(Value data, const TransactionContext& tx, OutputFiles& files);

// The row of security.tse, when the transaction has `security`.
void write_receipt_signature(Value transaction, const TransactionContext& tx, OutputFiles& files);

}  // namespace pc
