#include "after_run/audit_export.h"

#include <stdexcept>
#include <vector>

#include "after_run/export_check/export_validation.h"
#include "after_run/hand_over_summary.h"
#include "after_run/medium/checksums.h"
#include "after_run/medium/document_type.h"
#include "after_run/medium/medium.h"
#include "after_run/medium/medium_archive.h"
#include "fileset/export_folder.h"
#include "fileset/folder_path.h"
#include "fileset/stop_request.h"
#include "platform/files.h"

namespace pc {

namespace {

class AuditRun {
 public:
  AuditRun(const std::string& directory, const std::string& language)
      : directory_(directory), german_(language == "DE"), language_(language) {}

  // index.xml and the document type it names; SHA256SUMS follows once every
  // other file of the folder is written.
  bool describe(const DataSupplier& supplier) {
    try {
      outcome_.index_xml_path = write_index_xml(directory_, supplier);
      add_line((german_ ? "index.xml erstellt: " : "index.xml written: ") + outcome_.index_xml_path);
    } catch (const std::runtime_error& e) {
      outcome_.index_xml_error = e.what();
      return fail((german_ ? "index.xml konnte nicht erstellt werden: " : "Could not write index.xml: ") +
                  outcome_.index_xml_error);
    }
    try {
      write_document_type(directory_);
    } catch (const std::runtime_error& e) {
      return fail((german_ ? "Dokumenttyp konnte nicht erstellt werden: " : "Could not write the document type: ") +
                  std::string(e.what()));
    }
    return true;
  }

  void validate(const RunResult* conversion, const ExportCheckOptions& options) {
    try {
      ExportCheckReport report = validate_export(directory_, language_, conversion, options);
      add_line(report.summary);
      // Warnings and notes are for reading; only errors fail the check.
      outcome_.problems = outcome_.problems || report.result.errors() > 0;
      outcome_.validation_log = report.log_path;
      outcome_.check = std::move(report.result);
      made_.push_back(std::string(kValidationLogName));
    } catch (const std::runtime_error& e) {
      outcome_.validation_error = e.what();
      fail((german_ ? "Exportprüfung nicht möglich: " : "Could not check the export: ") + outcome_.validation_error);
    }
  }

  // The completion marker travels with the medium, listed and archived, so
  // that the receiver learns the verdict of the run that wrote the files.
  // A folder without one is incomplete, and the medium check says so.
  void carry_marker() {
    if (platform::kind_of_name(in_folder(directory_, kCompletionMarker)) == platform::Kind::file)
      made_.emplace_back(kCompletionMarker);
  }

  bool list_checksums() {
    std::vector<std::string> names = medium_file_names();
    names.insert(names.end(), made_.begin(), made_.end());
    try {
      write_checksum_list(directory_, names);
      return true;
    } catch (const std::runtime_error& e) {
      return fail((german_ ? "SHA256SUMS konnte nicht erstellt werden: " : "Could not write SHA256SUMS: ") +
                  std::string(e.what()));
    }
  }

  void archive(const std::string& archive_path, bool described) {
    const std::string failed = german_ ? "Archiv konnte nicht erstellt werden: " : "Could not write the archive: ";
    if (!described) {
      outcome_.archive_error = archive_path + " (the medium is incomplete)";
      fail(failed + archive_path + (german_ ? " (der Datenträger ist unvollständig)" : " (the medium is incomplete)"));
      return;
    }
    std::vector<std::string> extra_files;
    for (const auto& name : made_) extra_files.push_back(in_folder(directory_, name));
    try {
      write_medium_archive(archive_path, directory_, extra_files);
      outcome_.archive_path = archive_path;
      add_line((german_ ? "Archiv erstellt: " : "Archive written: ") + archive_path);
    } catch (const std::runtime_error& e) {
      outcome_.archive_error = e.what();
      fail(failed + outcome_.archive_error);
    }
  }

  void summarise(const AuditOptions& options) {
    const std::string path = in_folder(directory_, kSummaryName);
    outcome_.archive_path = options.archive;  // named on the page; cleared again unless the archive is written
    try {
      SummaryRequest page;
      page.directory = directory_;
      page.conversion = options.conversion;
      page.audit = &outcome_;
      page.language = options.summary_language.value_or(german_ ? Language::German : Language::English);
      page.profile = options.check.strict ? "strict" : "classic";
      page.inside_medium = !options.archive.empty();
      write_summary(path, page);
      made_.push_back(kSummaryName);
      add_line((german_ ? "Übergabebericht erstellt: " : "Hand-over report written: ") + path);
    } catch (const std::runtime_error& e) {
      fail(e.what());
    }
    outcome_.archive_path.clear();
  }

  AuditOutcome take() { return std::move(outcome_); }

 private:
  void add_line(const std::string& line) {
    if (!outcome_.message.empty()) outcome_.message += "\n";
    outcome_.message += line;
  }
  bool fail(const std::string& line) {
    add_line(line);
    outcome_.problems = true;
    return false;
  }

  const std::string& directory_;
  bool german_;
  std::string language_;
  AuditOutcome outcome_;
  // Files beside the twenty, index.xml and the document type (validation.log
  // this run wrote, the conversion's marker), by name: they are listed and
  // archived too.
  std::vector<std::string> made_;
};

}  // namespace

AuditOutcome prepare_for_audit(const std::string& directory, const DataSupplier& supplier, const AuditOptions& options,
                               Language language) {
  AuditRun run(directory, language_code(language));
  try {
    const bool describe = options.index_xml || !options.archive.empty();
    leave_if_stop_requested();
    bool described = describe && run.describe(supplier);
    leave_if_stop_requested();
    if (options.validate) run.validate(options.conversion, options.check);
    leave_if_stop_requested();
    if (options.summary) run.summarise(options);
    leave_if_stop_requested();
    if (described) run.carry_marker();
    if (described) described = run.list_checksums();
    leave_if_stop_requested();
    if (!options.archive.empty()) run.archive(options.archive, described);
  } catch (const RunStopped&) {
    // The step's temporary file is gone with it; the caller ends the run.
    AuditOutcome stopped = run.take();
    stopped.problems = true;
    return stopped;
  }
  return run.take();
}

}  // namespace pc
