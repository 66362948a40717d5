// The positions of a receipt: per line its reference (references.csv), the
// VAT split of its business case (lines_vat.csv) and its line (lines.csv)
// with its item amounts and sub-items: under classic for sales and deposit
// positions with a complete item only, under strict for every line with a
// text, whatever its business case.
#pragma once

#include "fileset/output_files.h"
#include "json/json_value.h"
#include "records/id_map.h"
#include "records/transaction_context.h"

namespace pc {

// Works through data.lines in list order. A line that cannot be used is
// named and skipped; a failure the lines cannot take (FieldError) abandons
// the rest of the transaction.
void write_lines(Value lines, const TransactionContext& tx, const IdMap& mapping, OutputFiles& files);

}  // namespace pc
