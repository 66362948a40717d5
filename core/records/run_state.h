// What lives for a whole conversion run, across its documents.
#pragma once

#include <string>

#include "records/id_map.h"
#include "fileset/output_files.h"
#include "records/scratch_totals.h"

namespace pc {

struct RunState {
  // The prepared output directory, ending in "/"; every path of the run is
  // this text followed by a file name.
  std::string directory;
  OutputFiles files;
  IdMap mapping;  // MAPPING: head id -> head number
  scratch::RunTotals totals;  // what each closing fed into the scratch totals files
};

}  // namespace pc
