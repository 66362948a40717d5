// The export check: reads a finished file set back and names every value
// that auditors' validators would reject, before the export reaches an
// audit. It checks each value against its column's type (length in
// characters, German number form, decimals), that every closing has its
// rows in the mandatory files, and that every receipt of type "Beleg" has
// lines and payments.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/run_result.h"

namespace pc {

inline constexpr std::string_view kValidationLogName = "validation.log";

struct ExportFinding {
  std::string file;
  std::size_t line = 0;  // 0: the file as a whole
  std::string column;    // empty: no one column
  std::string value;     // at most 60 characters, marked when shortened
  std::string problem;   // in the language of the check
};

struct FileTally {
  std::string file;
  std::size_t rows = 0;  // records read, without the header
  std::size_t findings = 0;
};

struct ExportCheckResult {
  std::vector<ExportFinding> findings;
  std::vector<FileTally> files;  // the twenty files in the order of index.xml
};

// Checks the twenty files in `directory`. `language` is "DE" or "ENG" and
// chooses the wording of the problems.
ExportCheckResult check_export(const std::string& directory, const std::string& language);

// The bytes of a file of the export, by its name; throws CsvError naming the
// file when there is none or it cannot be read.
using ExportFileSource = std::function<std::string(const std::string& name)>;

// Checks the twenty files as `source` gives them: from a folder, or from an
// archive read into memory.
ExportCheckResult check_export(const ExportFileSource& source, const std::string& language);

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
                                  const RunResult* conversion = nullptr);

// The findings of a conversion run: one per record left out (orders left
// out on purpose are none), one per reconciliation that differs.
std::vector<ExportFinding> conversion_findings(const RunResult& conversion, const std::string& language);

// validation.log: one line per finding (file; line; column; "value";
// problem), then one line per file with its rows and findings, then the
// summary.
std::string validation_log_text(const ExportCheckResult& result, const std::string& language);

// The summary for the console and the status area: the number of findings
// with the files they are in and the path of the log (none when `log_path`
// is empty), or that there are none.
std::string validation_summary(const ExportCheckResult& result, const std::string& language,
                               const std::string& log_path);

// The summary of a result with findings, headed by `lead` (the export check's
// is "Export check" or "Exportprüfung").
std::string findings_summary(const ExportCheckResult& result, std::string_view lead, const std::string& language,
                             const std::string& log_path);

// The value as a finding shows it: at most 60 characters, "..." after a
// shortened one, line breaks as \r and \n so the finding stays on one line.
std::string shown_value(std::string_view value);

// The number of characters in UTF-8 text (bytes that do not continue a
// character).
std::size_t character_count(std::string_view text);

// The decimals of a number in German form (1.234,56: 2), or -1 when the text
// is not one: an optional minus, digits either plain or grouped in threes by
// ".", then optionally "," and at least one digit.
int german_decimals(std::string_view text);

}  // namespace pc
