// The cash statement of a closing: businesscases.csv, cash_per_currency.csv
// and payment.csv. The cash payment types also feed the cash scratch totals
// (bar_check.log) that the reconciliation checks against the cash amount.
#pragma once

#include "fileset/output_files.h"
#include "records/document_context.h"
#include "records/scratch_totals.h"

namespace pc {

// One row per amounts entry of each business case. An entry that cannot be
// read is reported and left out.
void write_business_cases(const DocumentContext& ctx, OutputFiles& files);

// One row per entry of cash_statement.payment.cash_amounts_by_currency, when
// there is such a list. The first entry that cannot be read ends the list
// for this closing.
void write_cash_per_currency(const DocumentContext& ctx, OutputFiles& files);

// One row per entry of cash_statement.payment.payment_types; the amount of
// each payment type "Bar" is appended to bar_check.log once its row is
// written. An entry that cannot be read is reported and left out, and feeds
// nothing.
void write_payment_types(const DocumentContext& ctx, OutputFiles& files, scratch::RunTotals& totals);

}  // namespace pc
