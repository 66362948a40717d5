// The conversion's verdict as the receiver of a medium reads it. The twenty
// files alone cannot tell what the run that wrote them lost: a document
// dropped whole leaves no row anywhere. The run's completion marker
// (.export-complete) says it, travels with the medium under SHA256SUMS, and
// this phase of the medium check turns every record it names as left out
// and every serious problem into an error, so that a medium made from a
// lossy run never checks clean.
#pragma once

#include <string>
#include <vector>

#include "after_run/export_check/export_findings.h"
#include "after_run/export_check/export_validation.h"

namespace pc {

// The findings of the marker of the medium read through `source`: none for
// a run that lost nothing. A missing or unreadable marker is an error
// (export-incomplete), unless `marker_reported` says the check already named
// it; a marker that SHA256SUMS does not list, or whose files differ from
// those SHA256SUMS lists, is one too. `language` is "DE" or "ENG".
std::vector<ExportFinding> conversion_verdict_findings(const ExportFileSource& source, const std::string& language,
                                                       bool marker_reported);

}  // namespace pc
