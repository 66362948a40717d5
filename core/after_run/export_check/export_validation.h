// The export check: reads a finished file set back and names everything
// auditors' validators would reject or ask about, before the export reaches
// an audit: values against their columns' types and contents, keys and
// references across the files, the sums that must hold to the cent, gaps in
// the sequences. Each file is read once, in the order of index.xml; each
// finding carries its rule and the rule's severity (check_rules.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/export_check/export_findings.h"
#include "report/run_result.h"

namespace pc {

inline constexpr std::string_view kValidationLogName = "validation.log";

// What the check takes beyond the files.
struct ExportCheckOptions {
  // The files were written with the strict profile: the properties of the
  // default output that are otherwise given once as notes are errors then.
  bool strict = false;
  // The signature module's rules (tse-*). Off only to measure what they cost.
  bool signatures = true;
  // Threads that verify signatures: 0 chooses (two for 2,000 rows or more).
  unsigned signature_threads = 0;
  // The signature module's own TAR export (its log messages and
  // certificates): every signature row is held against its logs. Empty: no
  // such archive.
  std::string tse_export{};
};

// Checks the twenty files in `directory`. `language` is "DE" or "ENG" and
// chooses the wording of the problems.
ExportCheckResult check_export(const std::string& directory, const std::string& language,
                               const ExportCheckOptions& options = {});

// The bytes of a file of the export, by its name; throws CsvError naming the
// file when there is none or it cannot be read.
using ExportFileSource = std::function<std::string(const std::string& name)>;

// Checks the twenty files as `source` gives them: from a folder, or from an
// archive read into memory.
ExportCheckResult check_export(const ExportFileSource& source, const std::string& language,
                               const ExportCheckOptions& options = {});

struct ExportCheckReport {
  ExportCheckResult result;
  std::string log_path;
  std::string summary;
};

// Checks `directory`, writes validation.log there and gives the summary.
// With `conversion`, the run that wrote the directory: every record it left
// out and every figure that did not reconcile is a finding too, since the
// files cannot show what never reached them. Throws std::runtime_error when
// the log cannot be written.
ExportCheckReport validate_export(const std::string& directory, const std::string& language,
                                  const RunResult* conversion = nullptr, const ExportCheckOptions& options = {});

// The findings of a conversion run: one per record left out (orders left
// out on purpose are none), one per reconciliation that differs; with the
// default profile, a note when orders were left out.
std::vector<ExportFinding> conversion_findings(const RunResult& conversion, const std::string& language,
                                               const ExportCheckOptions& options = {});

// validation.log: one line per finding (severity; rule; file; line; column;
// "value"; problem), then one line per rule that found something, then one
// line per file with its rows and findings.
std::string validation_log_text(const ExportCheckResult& result, const std::string& language);

// The summary for the console and the status area: the number of errors,
// warnings and notes with the files they are in and the path of the log
// (none when `log_path` is empty), or that there are none.
std::string validation_summary(const ExportCheckResult& result, const std::string& language,
                               const std::string& log_path);

// The summary of a result with findings, headed by `lead` (the export check's
// is "Export check" or "Exportprüfung").
std::string findings_summary(const ExportCheckResult& result, std::string_view lead, const std::string& language,
                             const std::string& log_path);

}  // namespace pc
