// The transaction loop of a document: every receipt of its `transactions`
// list, each under one guard, with its header records (transactions.csv, the
// head reference in references.csv, allocation_groups.csv), the feed of
// receipt totals into full_check.log, the MAPPING entries, and then its data
// part (amounts, payments, lines, signature).
#pragma once

#include <cstddef>
#include <functional>

#include "fileset/output_files.h"
#include "records/document_context.h"
#include "records/id_map.h"
#include "records/scratch_totals.h"

namespace pc {

// Converts every transaction of the document in list order. A transaction
// that fails is named and left out; the run goes on with the next one. A
// head reference that cannot be resolved or read, and an unusable VAT key,
// end the process with exit status 2. Throws DocumentError when the list
// itself is not a list. Every receipt's head id and number go into
// `mapping`, which spans the run; the total of every receipt of type "Beleg"
// into the full scratch totals.
//
// `go_on`, when given, is asked before each receipt with the number of
// receipts done so far; when it answers false the loop stops there and the
// result is false.
using BetweenReceipts = std::function<bool(std::size_t receipts_done)>;
bool write_transactions(const DocumentContext& doc, OutputFiles& files, IdMap& mapping, scratch::RunTotals& totals,
                        const BetweenReceipts& go_on = {});

}  // namespace pc
