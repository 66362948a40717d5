// What both front ends do on request after a conversion and after a
// subsetting, to hand the export to an auditor: write index.xml with its
// document type and SHA256SUMS, check the files against it, and put the
// folder into one archive.
#pragma once

#include <optional>
#include <string>

#include "after_run/export_check/export_validation.h"
#include "after_run/medium/index_xml.h"
#include "report/language.h"
#include "report/run_result.h"

namespace pc {

struct AuditOptions {
  // Write index.xml, and beside it the document type and SHA256SUMS.
  bool index_xml = false;
  bool validate = false;  // run the export check, write validation.log
  // The conversion that wrote the directory, whose left-out records and
  // reconciliation differences the check counts (nullptr: files only).
  const RunResult* conversion = nullptr;
  // Put the folder into this archive (.zip or .tar) at the end; index.xml
  // and its companions are then written even when not asked for. Empty: no
  // archive.
  std::string archive{};
  ExportCheckOptions check{};  // the profile the files were written with
  // Put the hand-over page (summary.html) into the folder before SHA256SUMS,
  // so the medium carries it listed and archived.
  bool summary = false;
  // The page's language; none: the language of the check.
  std::optional<Language> summary_language{};

  bool asks_anything() const { return index_xml || validate || !archive.empty(); }
};

struct AuditOutcome {
  std::string message;    // lines for the console or the status area; empty when nothing was asked
  bool problems = false;  // the check found something, or a file could not be written
  // What was done, for the run report. A path is empty when that file was
  // not asked for; an error is empty when nothing went wrong.
  std::string index_xml_path;
  std::string index_xml_error;
  std::string validation_log;
  std::string validation_error;
  ExportCheckResult check;  // the export check's findings, when it ran
  std::string archive_path;
  std::string archive_error;
};

// `supplier` comes from the conversion's own output directory, also for a
// subset; its messages and findings are worded in `language`.
AuditOutcome prepare_for_audit(const std::string& directory, const DataSupplier& supplier, const AuditOptions& options,
                               Language language);

}  // namespace pc
