// The steps of a run on the worker thread, and the words and share of the
// progress the window shows meanwhile.
#include "run_steps.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "after_run/output_check.h"
#include "report/console.h"
#include "report/run_summary.h"

namespace pc::gui {

namespace fs = std::filesystem;

RunSteps::RunSteps(RunOrder order, const std::atomic<bool>& stop, std::function<void(const RunProgress&)> progress,
                   Show show)
    : order_(std::move(order)), stop_(stop), progress_(std::move(progress)), show_(std::move(show)) {}

RunSteps::~RunSteps() = default;

void RunSteps::add_lines(const std::string& lines) {
  if (!status_.empty() && status_.back() != '\n') status_ += "\n";
  status_ += lines;
}

void RunSteps::run() {
  const ConversionRequest& arglist1 = order_.arglist1;
  report_ = order_.audit.validate
                ? std::make_unique<RunReport>("parser_gui", arglist1.json_paths, arglist1.output_directory)
                : nullptr;
  RunResult result;
  bool failed = true;
  try {
    ConversionRequest request = arglist1;
    request.stop = &stop_;
    request.progress = progress_;
    result = runParser(std::move(request));
    console_line(std::string("Parser: ") + (result.ok ? "True" : "False") + ", " + result.message);
    if (report_) report_->conversion(result);
    if (result.ok) {
      converted(result);
      const DataSupplier supplier =
          order_.audit.asks_anything() ? data_supplier_of(arglist1.output_directory) : DataSupplier{};
      // The conversion's own losses count as findings of its folder; the
      // archive holds the subset's folder when there is one.
      AuditOptions with_conversion = order_.audit;
      with_conversion.conversion = &result;
      conversion_ = &result;
      view_.folder = arglist1.output_directory;
      if (order_.arglist2) with_conversion.archive.clear();
      // The hand-over report goes with the last folder, whenever anything
      // is prepared for an auditor.
      with_conversion.summary = with_conversion.asks_anything() && !order_.arglist2;
      if (with_conversion.asks_anything()) prepare_for_audit(arglist1.output_directory, with_conversion, supplier);
      colour_ = success_colour();
      show();
      failed = order_.arglist2 && !subset(*order_.arglist2, supplier);
      if (finished_) {
        view_.closings = closing_summaries(view_.folder, &result, order_.german);
        finished_(view_);
      }
      conversion_ = nullptr;
    } else if (result.cancelled) {
      cancelled(result);
    } else {
      show_failure(result.message);
    }
  } catch (const std::exception& e) {
    // The run or the output check stopped instead of answering.
    show_failure(e.what());
  }
  if (report_) write_report(run_exit_status(failed || audit_problems_, result));
  report_.reset();
}

void RunSteps::converted(const RunResult& result) {
  // The run's tally counts the files of the folder it wrote.
  const std::string& directory = order_.arglist1.output_directory;
  const CountedLines* counted = directory == result.directory ? &result.counted_lines : nullptr;
  const std::string verdict = check_csvs(language(), directory, false, counted).value_or("");
  if (report_) report_->output_check(result.directory, verdict);
  // What the run says about itself follows the output check's verdict, in
  // the window's language.
  std::string summary;
  for (const auto& line : run_summary_lines(result, order_.german)) summary += "\n" + line;
  if (!verdict.empty() && verdict.back() == '\n') summary.erase(0, 1);
  run_problems_ = !run_is_clean(result);
  status_ = tr("Alle Dateien erstellt in: ", "All files created in: ") + order_.arglist1.output_directory + "\n" +
            verdict + summary;
  show();
}

void RunSteps::cancelled(const RunResult& result) {
  // The files hold what was written until the stop: the output check says
  // how far that got.
  const std::string verdict = check_csvs(language(), result.directory, false).value_or("");
  if (report_) report_->output_check(result.directory, verdict);
  status_ = tr("Abgebrochen. Die Dateien in ", "Cancelled. The files in ") + result.directory +
            tr(" enthalten, was bis dahin umgewandelt war.\n", " hold what was converted until then.\n") + verdict;
  colour_ = "red";
  show();
}

void RunSteps::show_failure(const std::string& detail) {
  status_ = tr("Folgendes Problem aufgetreten:\n", "The following problem occured\n") + detail;
  colour_ = "red";
  show();
}

bool RunSteps::subset(SubsetRequest request, const DataSupplier& supplier) {
  if (request.subdir.empty()) request.subdir = order_.arglist1.output_directory;
  RunResult result;
  std::string verdict;
  try {
    result = runSubParser(request);
    console_line(std::string("Subset: ") + (result.ok ? "True" : "False") + ", " + result.message);
    if (result.ok) verdict = check_csvs(language(), request.subdir, true).value_or("");
  } catch (const std::exception& e) {
    console_line(std::string("Subset: ") + e.what());
    result.ok = false;
    result.message = e.what();
  }
  if (report_) report_->subset(request, result);
  if (!result.ok) {
    status_ += tr("\nProblem aufgetreten beim unterteilen:\nBitte Unterordner und ausgewählten Bereich überprüfen:",
                  "\nA problem occured while Subsetting:\n Check sub dir and make sure that the subsetting range is "
                  "valid ");
    colour_ = "red";
    show();
    return false;
  }
  if (report_) report_->output_check(result.directory, verdict);
  if (result.empty_subset) {
    // The message's last line says it in English; the window says it in its language.
    status_ += "\nSubsetting in " + result.directory + "/\n" +
               tr("Im Bereich liegt kein Abschluss: die Unterteilung ist leer.",
                  "No closing lies in the range: the subset is empty.");
    colour_ = "red";
    show();
    return false;
  }
  status_ += result.message + "\n" + verdict;
  show();
  view_ = RunView{};
  view_.folder = request.subdir;
  AuditOptions audit = order_.audit;
  audit.summary = audit.asks_anything();
  if (audit.asks_anything()) prepare_for_audit(request.subdir, audit, supplier);
  colour_ = success_colour();
  show();
  return true;
}

void RunSteps::prepare_for_audit(const std::string& directory, const AuditOptions& audit,
                                 const DataSupplier& supplier) {
  const AuditOutcome outcome = pc::prepare_for_audit(directory, supplier, audit, language());
  if (report_) report_->audit(directory, outcome);
  add_lines(outcome.message);
  audit_problems_ = audit_problems_ || outcome.problems;
  view_.check_log = outcome.validation_log;
  if (audit.summary) summarise_beside(directory, outcome);
  show();
}

void RunSteps::summarise_beside(const std::string& directory, const AuditOutcome& outcome) {
  const std::string inside = (fs::path(directory) / kSummaryName).string();
  if (fs::exists(inside)) view_.summary = inside;
  if (outcome.archive_path.empty()) return;
  const std::string beside = summary_beside_archive(outcome.archive_path);
  try {
    SummaryRequest page;
    page.directory = directory;
    page.conversion = conversion_;
    page.audit = &outcome;
    page.german = order_.german;
    page.profile = order_.audit.check.strict ? "strict" : "classic";
    write_summary(beside, page);
    view_.summary = beside;
    add_lines(tr("Übergabebericht geschrieben: ", "Hand-over report written: ") + beside);
  } catch (const std::runtime_error& e) {
    add_lines(e.what());
    audit_problems_ = true;
  }
}

void RunSteps::write_report(int exit_status) {
  report_->exit_status(exit_status);
  const std::string path = (fs::path(order_.arglist1.output_directory) / kRunReportName).string();
  try {
    report_->write(path);
    add_lines(tr("Bericht geschrieben: ", "Run report written: ") + path);
  } catch (const std::runtime_error& e) {
    add_lines(tr("Bericht konnte nicht geschrieben werden: ", "Could not write the run report: ") +
              std::string(e.what()));
    colour_ = "red";
  }
  show();
}

std::string progress_text(const RunProgress& progress, bool german) {
  // After the last file the reconciliation and the output check follow,
  // which take a while of their own on large files.
  if (progress.documents_total > 0 && progress.documents_done == progress.documents_total)
    return german ? "Umgewandelt, Abgleich und Ausgabeprüfung laufen …"
                  : "Converted; reconciling and checking the output …";
  const std::size_t file = std::min(progress.documents_done + 1, progress.documents_total);
  std::string text = (german ? "Umwandlung läuft: Datei " : "Converting: file ") + std::to_string(file) +
                     (german ? " von " : " of ") + std::to_string(progress.documents_total);
  if (progress.receipts_total > 0)
    text += (german ? ", Beleg " : ", receipt ") + std::to_string(progress.receipts_done) +
            (german ? " von " : " of ") + std::to_string(progress.receipts_total);
  return text;
}

int progress_share(const RunProgress& progress, int scale) {
  if (progress.documents_total == 0) return 0;
  double done = static_cast<double>(progress.documents_done);
  if (progress.receipts_total > 0)
    done += static_cast<double>(progress.receipts_done) / static_cast<double>(progress.receipts_total);
  const double share = done / static_cast<double>(progress.documents_total);
  return std::clamp(static_cast<int>(share * scale), 0, scale);
}

}  // namespace pc::gui
