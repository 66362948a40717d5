// The cashpointclosing.csv record: one per document.
#pragma once

#include "fileset/output_files.h"
#include "records/document_context.h"

namespace pc {

// Throws DocumentError naming the amount that cannot be written.
void write_closing_record(const DocumentContext& ctx, OutputFiles& files);

}  // namespace pc
