// What both front ends do on request after a conversion and after a
// subsetting, to hand the export to an auditor: write index.xml and check the
// files against it.
#pragma once

#include <string>

#include "after_run/export_validation.h"
#include "after_run/index_xml.h"
#include "report/run_result.h"

namespace pc {

struct AuditOptions {
  bool index_xml = false;  // write index.xml
  bool validate = false;   // run the export check, write validation.log
  // The conversion that wrote the directory, whose left-out records and
  // reconciliation differences the check counts (nullptr: files only).
  const RunResult* conversion = nullptr;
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
};

// `supplier` comes from the conversion's own output directory, also for a
// subset; `language` is "DE" or "ENG".
AuditOutcome prepare_for_audit(const std::string& directory, const DataSupplier& supplier, const AuditOptions& options,
                               const std::string& language);

}  // namespace pc
