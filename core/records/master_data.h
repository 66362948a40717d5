// The closing's master data, once per closing: location.csv,
// cashregister.csv, slaves.csv (terminals), pa.csv (purchaser agencies) and
// vat.csv (VAT keys and rates), in that order.
#pragma once

#include "fileset/output_files.h"
#include "records/document_context.h"

namespace pc {

// Writes the five record groups from head.company.location. An entry that
// cannot be read is reported and left out; the next group follows all the
// same.
void write_master_data(const DocumentContext& ctx, OutputFiles& files);

}  // namespace pc
