#include "after_run/audit_export.h"

#include <stdexcept>

#include "after_run/export_validation.h"

namespace pc {

AuditOutcome prepare_for_audit(const std::string& directory, const DataSupplier& supplier, const AuditOptions& options,
                               const std::string& language) {
  const bool german = language == "DE";
  AuditOutcome outcome;
  auto add_line = [&outcome](const std::string& line) {
    if (!outcome.message.empty()) outcome.message += "\n";
    outcome.message += line;
  };
  if (options.index_xml) {
    try {
      outcome.index_xml_path = write_index_xml(directory, supplier);
      add_line((german ? "index.xml erstellt: " : "index.xml written: ") + outcome.index_xml_path);
    } catch (const std::runtime_error& e) {
      outcome.index_xml_error = e.what();
      add_line((german ? "index.xml konnte nicht erstellt werden: " : "Could not write index.xml: ") +
               outcome.index_xml_error);
      outcome.problems = true;
    }
  }
  if (options.validate) {
    try {
      ExportCheckReport report = validate_export(directory, language, options.conversion);
      add_line(report.summary);
      outcome.problems = outcome.problems || !report.result.findings.empty();
      outcome.validation_log = report.log_path;
      outcome.check = std::move(report.result);
    } catch (const std::runtime_error& e) {
      outcome.validation_error = e.what();
      add_line((german ? "Exportprüfung nicht möglich: " : "Could not check the export: ") + outcome.validation_error);
      outcome.problems = true;
    }
  }
  return outcome;
}

}  // namespace pc
