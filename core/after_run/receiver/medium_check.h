// The check of a medium someone was handed, a folder or an archive, without
// converting anything: are the files those SHA256SUMS lists, does index.xml
// follow its document type, and do the twenty files pass the export check.
// It writes nothing, so a checked folder stays exactly as it was handed
// over.
#pragma once

#include <string>

#include "after_run/export_check/export_validation.h"
#include "report/language.h"

namespace pc {

struct MediumCheckReport {
  ExportCheckResult result;
  // For the console: the findings and the files' tallies as validation.log
  // holds them, then the summary.
  std::string text;
};

// Checks the folder or the .zip or .tar archive at `medium`, wording its
// findings in `language`. Findings about the medium as a whole (a file whose checksum
// differs or that is missing, index.xml, the document type, an archive entry
// that is not read) come first, named by their file, then those of the
// export check. Throws std::runtime_error when the medium cannot be read at
// all (no such path, not an archive).
MediumCheckReport check_medium(const std::string& medium, Language language, const ExportCheckOptions& options = {});

}  // namespace pc
