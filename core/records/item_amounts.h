// The price breakdown of an article line's item (itemamounts.csv) and its
// sub-items, the parts of a composed article (subitems.csv).
#pragma once

#include "fileset/output_files.h"
#include "json/json_value.h"
#include "records/transaction_context.h"

namespace pc {

// Base amounts, then discounts, then extra amounts, each entry guarded by
// itself: an entry that cannot be written is named and skipped.
void write_item_amounts(Value item, Value pos_zeile, const TransactionContext& tx, OutputFiles& files);

// One row per usable VAT entry of each complete sub-item.
void write_sub_items(Value item, Value pos_zeile, const TransactionContext& tx, OutputFiles& files);

}  // namespace pc
