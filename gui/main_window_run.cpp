// The main window's validation of its inputs and the run that OK starts.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

#include "after_run/medium.h"
#include "after_run/output_check.h"
#include "main_window.h"
#include "report/run_summary.h"
#include "shared_state.h"
#include "window_support.h"

namespace pc::gui {

namespace fs = std::filesystem;

namespace {

bool ends_in_json(const std::string& path) { return path.size() >= 4 && path.compare(path.size() - 4, 4, "json") == 0; }

}  // namespace

ScheduledRun::ScheduledRun(MyForm& form, ConversionRequest a1, std::optional<SubsetRequest> a2, AuditOptions a3)
    : arglist1(std::move(a1)), arglist2(std::move(a2)), audit(a3), form_(form) {}

void ScheduledRun::Notify() {
  form_.runner(arglist1, arglist2, audit);
  form_.finishScheduledRun(this);
}

void MyForm::finishScheduledRun(ScheduledRun* run) {
  // The timer is still inside its own notification: drop it afterwards.
  CallAfter([this, run] {
    scheduled_runs_.erase(std::remove_if(scheduled_runs_.begin(), scheduled_runs_.end(),
                                         [run](const auto& owned) { return owned.get() == run; }),
                          scheduled_runs_.end());
  });
}

Validation MyForm::getData() {
  setStatusColour("black");
  Validation result;
  std::string summary;
  auto warn = [this](const char* de, const char* eng) {
    setStatus(tr(de, eng));
    setStatusColour("red");
    refit();
    return Validation{};
  };

  const std::string out = utf8(inputOut->GetValue());
  if (selection_multi == "Single Json") {
    const std::string path = utf8(inputTxtOne->GetValue());
    if (path.empty())
      return warn("Keine Datei ausgewählt und im 'Single json' Modus",
                  "No input file selected and in 'Single Json' mode");
    if (!ends_in_json(path))
      return warn("Input Datei endet nicht auf Endung *.json", "Input Json does not end with .json");
    result.arglist1.json_paths = {path};
    if (out.empty()) {
      OUT_PATH = document_folder(path);
      summary = tr("Single Json Modus mit ", "Single Json mode with ") + path +
                tr("\nDateien werden im Ordner der Input Datei erstellt:\n",
                   "\nFiles will be created in directory of json file:\n") +
                OUT_PATH + "\n";
      result.arglist1.output_directory = OUT_PATH;
    } else {
      summary = tr("Single Json Modus mit ", "Single Json mode with ") + path +
                tr("\nDateien werden im folgenden Ordner erstellt:\n", "\nFiles will be created in : ") + out + "\n";
      result.arglist1.output_directory = out;
    }
  } else {
    if (selection.empty())
      return warn("Keine Input Datein ausgewählt mit 'Datei Suche', aber im Multi Json Modus",
                  "No files selected with with 'Select Files' but in Json List mode");
    const std::string n = std::to_string(selection.size());
    result.arglist1.json_paths = selection;
    if (out.empty()) {
      OUT_PATH = directory_part(selection.front());
      summary = tr("Multi Json Modus mit ", "Multi Json mode with ") + n +
                tr(" Dateien\nDateien werden im Ordner von erster Json Datei erstellt:\n",
                   " files\nFiles will be created in directory of first selected json file:\n") +
                OUT_PATH +
                tr("\nWähle ein Ergebnis Ordner aus um dies zu ändern.",
                   "\nSet an output directory to change that (reommended).");
      result.arglist1.output_directory = OUT_PATH;
    } else {
      summary = tr("Multi Json Modus mit ", "Multi Json mode with ") + n +
                tr(" Dateien\nDateien werden im folgenden Ordnerer stellt:\n", " files\nFiles will be created in :\n") +
                out + "\n";
      result.arglist1.output_directory = out;
    }
  }

  if (rbox->GetStringSelection() == "Subset" && !validateSubset(summary, result)) return Validation{};

  result.audit = {indexXmlBox->GetValue(), validateBox->GetValue()};
  if (archiveBox->GetValue() && !placeArchive(summary, result)) return Validation{};
  for (const auto& path : result.arglist1.json_paths) trace("Json: " + path);
  trace("Output: " + result.arglist1.output_directory);
  setStatus(summary);
  refit();
  result.ok = true;
  return result;
}

void MyForm::onCheckInput(wxCommandEvent&) { setOkEnabledLater(getData().ok); }

void MyForm::onOK(wxCommandEvent&) {
  Validation checked = getData();
  if (!checked.ok) return;
  auto run =
      std::make_unique<ScheduledRun>(*this, std::move(checked.arglist1), std::move(checked.arglist2), checked.audit);
  run->StartOnce(1000);
  scheduled_runs_.push_back(std::move(run));
}

void MyForm::showFailure(const std::string& detail) {
  setStatus(tr("Folgendes Problem aufgetreten:\n", "The following problem occured\n") + detail);
  setStatusColour("red");
  refit();
}

void MyForm::runner(const ConversionRequest& arglist1, const std::optional<SubsetRequest>& arglist2,
                    const AuditOptions& audit) {
  const std::string language = lan_selection.value_or("ENG");
  audit_problems_ = false;
  run_problems_ = false;
  report_ = audit.validate ? std::make_unique<RunReport>("parser_gui", arglist1.json_paths, arglist1.output_directory)
                           : nullptr;
  RunResult result;
  bool failed = true;
  try {
    result = runParser(arglist1);
    trace(std::string("Parser: ") + (result.ok ? "True" : "False") + ", " + result.message);
    if (report_) report_->conversion(result);
    if (result.ok) {
      const std::string verdict = check_csvs(language, arglist1.output_directory, false).value_or("");
      if (report_) report_->output_check(result.directory, verdict);
      // What the run says about itself follows the output check's verdict,
      // in the window's language.
      std::string summary;
      for (const auto& line : run_summary_lines(result, german())) summary += "\n" + line;
      if (!verdict.empty() && verdict.back() == '\n') summary.erase(0, 1);
      run_problems_ = !run_is_clean(result);
      setStatus(tr("Alle Dateien erstellt in: ", "All files created in: ") + arglist1.output_directory + "\n" +
                verdict + summary);
      refit();
      const DataSupplier supplier =
          audit.asks_anything() ? data_supplier_of(arglist1.output_directory) : DataSupplier{};
      // The conversion's own losses count as findings of its folder; the
      // archive holds the subset's folder when there is one.
      AuditOptions with_conversion = audit;
      with_conversion.conversion = &result;
      if (arglist2) with_conversion.archive.clear();
      if (with_conversion.asks_anything()) prepareForAudit(arglist1.output_directory, with_conversion, supplier);
      setStatusColour(successColour());
      failed = arglist2 && !runSubsetStage(arglist1, *arglist2, audit, supplier);
    } else {
      showFailure(result.message);
    }
  } catch (const std::exception& e) {
    // The run or the output check stopped instead of answering.
    showFailure(e.what());
  }
  if (report_) writeReport(arglist1.output_directory, run_exit_status(failed || audit_problems_, result));
  report_.reset();
  setOkEnabledLater(false);
}

void MyForm::writeReport(const std::string& directory, int exit_status) {
  report_->exit_status(exit_status);
  const std::string path = (fs::path(directory) / kRunReportName).string();
  std::string status = statusText();
  if (!status.empty() && status.back() != '\n') status += "\n";
  try {
    report_->write(path);
    setStatus(status + tr("Bericht geschrieben: ", "Run report written: ") + path);
  } catch (const std::runtime_error& e) {
    setStatus(status + tr("Bericht konnte nicht geschrieben werden: ", "Could not write the run report: ") + e.what());
    setStatusColour("red");
  }
  refit();
}

bool MyForm::placeArchive(std::string& summary, Validation& result) {
  const std::string& out = result.arglist1.output_directory;
  const std::string& last_folder = result.arglist2 && !result.arglist2->subdir.empty() ? result.arglist2->subdir : out;
  const auto archive = archive_path_beside(last_folder);
  if (!archive) {
    setStatus(tr("Kein Archiv neben dem Ordner möglich: ", "No archive can be placed beside the folder: ") +
              last_folder);
    setStatusColour("red");
    refit();
    return false;
  }
  result.audit.archive = *archive;
  if (!summary.empty() && summary.back() != '\n') summary += "\n";
  summary += tr("Archiv: ", "Archive: ") + *archive;
  return true;
}

void MyForm::prepareForAudit(const std::string& directory, const AuditOptions& audit, const DataSupplier& supplier) {
  const AuditOutcome outcome = prepare_for_audit(directory, supplier, audit, lan_selection.value_or("ENG"));
  if (report_) report_->audit(directory, outcome);
  std::string status = statusText();
  if (!status.empty() && status.back() != '\n') status += "\n";
  setStatus(status + outcome.message);
  audit_problems_ = audit_problems_ || outcome.problems;
  refit();
}

}  // namespace pc::gui
