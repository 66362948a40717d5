// The steps of a run on the worker thread, and the words and share of the
// progress the window shows meanwhile.
#include "run_steps.h"

#include <algorithm>
#include <stdexcept>

#include "fileset/folder_path.h"
#include "platform/files.h"
#include "report/console.h"
#include "report/run_summary.h"

namespace pc::gui {

// Carries out one ordered run on the worker thread: it converts, then lets the export session
// check, subset and audit the output. The object is itself a listener of that session, and the
// callbacks build up the status text, the colour and the view as the steps go by. Each sends the
// text so far to the window through show(). After the session the view goes to the finished
// callback, and the run report, if wanted, is written last. The stop flag is held by reference and
// must outlive the object.
RunSteps::RunSteps(RunOrder order, const std::atomic<bool>& stop, std::function<void(const RunProgress&)> progress,
                   Show show)
    : order_(std::move(order)), stop_(stop), progress_(std::move(progress)), show_(std::move(show)) {}

RunSteps::~RunSteps() = default;

// Starts on a fresh line without doubling a newline that is already there.
void RunSteps::add_lines(const std::string& lines) {
  if (!status_.empty() && status_.back() != '\n') status_ += "\n";
  status_ += lines;
}

// Exceptions derived from std::exception end here as a message in the window, since one leaving
// the thread's function would terminate the process.
void RunSteps::run() {
  const ConversionRequest& arglist1 = order_.arglist1;
  // The report exists only when validation was ordered; the code below takes a null pointer to
  // mean no report.
  report_ = order_.audit.validate
                ? std::make_unique<RunReport>("parser_gui", arglist1.json_paths, arglist1.output_directory)
                : nullptr;
  RunResult result;
  int exit_status = 1;
  try {
    // Works on a copy, because order_ is still needed by the session and the later messages.
    ConversionRequest request = arglist1;
    request.stop = &stop_;
    request.progress = progress_;
    result = runParser(std::move(request));
    console_line(std::string("Parser: ") + (result.ok ? "True" : "False") + ", " + result.message);
    if (report_) report_->conversion(result);
    // The list below holds a plain pointer to the notes, so they are declared outside the if to
    // live until the session has ended.
    std::optional<ReportNotes> notes;
    std::vector<SessionListener*> listeners{this};
    if (report_) listeners.insert(listeners.begin(), &notes.emplace(*report_));
    const SessionEnd end = run_export_session(result, session_order(), listeners);
    exit_status = end.exit_status;
    // After a failed conversion the callback is not called, so the panel stays as the window
    // cleared it.
    if (result.ok && finished_) {
      view_.folder = end.last_folder;
      view_.closings = closing_summaries(view_.folder, &result, order_.language);
      finished_(view_);
    }
  } catch (const std::exception& e) {
    // The run or the output check stopped instead of answering.
    show_failure(e.what());
    // If the conversion had already answered, result holds that answer; if it threw itself, result
    // is still the default one.
    exit_status = run_exit_status(true, result);
  }
  // Outside the try block, so a run that stopped with an exception gets its report too.
  if (report_) write_report(exit_status);
  report_.reset();
}

SessionOrder RunSteps::session_order() const {
  SessionOrder order;
  order.audit = order_.audit;
  order.subset = order_.arglist2;
  order.language = order_.language;
  order.hand_over = HandOver::beside_archive;
  order.summary_language = order.language;
  order.empty_subset_ends = true;
  order.inputs = order_.arglist1.json_paths;
  return order;
}

// A cancelled run is not shown as a failure; output_checked passes it to cancelled(), which has
// the verdict to add.
void RunSteps::conversion_failed(const RunResult& result) {
  if (!result.cancelled) show_failure(result.message);
}

// The same callback serves both folders: a null conversion means the subset was checked, otherwise
// it is the converted output.
void RunSteps::output_checked(const std::string& /*folder*/, const std::string& verdict, const RunResult* conversion) {
  if (!conversion) return subset_checked(verdict);
  if (conversion->cancelled) return cancelled(*conversion, verdict);
  converted(*conversion, verdict);
}

void RunSteps::converted(const RunResult& result, const std::string& verdict) {
  // What the run says about itself follows the output check's verdict, in
  // the window's language.
  std::string summary;
  for (const auto& line : run_summary_lines(result, order_.language)) summary += "\n" + line;
  // Each summary line brings its own leading newline. If the verdict already ends in one, the
  // first is dropped to avoid a blank line.
  if (!verdict.empty() && verdict.back() == '\n') summary.erase(0, 1);
  run_problems_ = !run_is_clean(result);
  // Assigned, not appended: this text starts the status, and the later steps add to it.
  status_ = tr("Alle Dateien erstellt in: ", "All files created in: ") + order_.arglist1.output_directory + "\n" +
            verdict + summary;
  show();
}

void RunSteps::cancelled(const RunResult& result, const std::string& verdict) {
  // The files hold what was written until the stop: the output check says
  // how far that got.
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

// The result is kept for subset_checked, which needs its message and folder. Success shows nothing
// yet; a failure is added below the text about the conversion.
void RunSteps::subset_done(const SubsetRequest&, const RunResult& result) {
  console_line(std::string("Subset: ") + (result.ok ? "True" : "False") + ", " + result.message);
  subset_ = result;
  if (result.ok) return;
  status_ += tr("\nProblem aufgetreten beim unterteilen:\nBitte Unterordner und ausgewählten Bereich überprüfen:",
                "\nA problem occured while Subsetting:\n Check sub dir and make sure that the subsetting range is "
                "valid ");
  colour_ = "red";
  show();
}

void RunSteps::subset_checked(const std::string& verdict) {
  if (subset_.empty_subset) {
    // The message's last line says it in English; the window says it in its language.
    status_ += "\nSubsetting in " + subset_.directory + "/\n" +
               tr("Im Bereich liegt kein Abschluss: die Unterteilung ist leer.",
                  "No closing lies in the range: the subset is empty.");
    colour_ = "red";
    show();
    return;
  }
  status_ += subset_.message + "\n" + verdict;
  show();
  // From here on the view describes the subset, so the log and report paths of the full output
  // must not linger. An empty subset returns earlier and keeps them.
  view_ = RunView{};
}

void RunSteps::audited(const std::string& folder, const AuditOutcome& outcome, bool last) {
  add_lines(outcome.message);
  // Problems add up: a later folder without any does not clear those of an earlier one.
  audit_problems_ = audit_problems_ || outcome.problems;
  view_.check_log = outcome.validation_log;
  if (last) {
    // Only the last folder's report is offered, and only if it is really there, so the button
    // never gets the path of a missing file.
    const std::string inside = in_folder(folder, kSummaryName);
    if (platform::kind_of_target(inside) != platform::Kind::missing) view_.summary = inside;
  }
  show();
}

void RunSteps::summary_written(const std::string& path) {
  view_.summary = path;
  add_lines(tr("Übergabebericht geschrieben: ", "Hand-over report written: ") + path);
  show();
}

// A missing hand-over report counts as an audit problem, but the run goes on.
void RunSteps::summary_failed(const std::string& why) {
  add_lines(why);
  audit_problems_ = true;
  show();
}

void RunSteps::folder_ready(const std::string&) {
  colour_ = success_colour();
  show();
}

// The exit status is recorded before writing so that it is part of the file. If writing fails, the
// text says so in red, while the status already determined stays the same.
void RunSteps::write_report(int exit_status) {
  report_->exit_status(exit_status);
  const std::string path = in_folder(order_.arglist1.output_directory, kRunReportName);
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

std::string progress_text(const RunProgress& progress, Language language) {
  const bool german = is_german(language);
  // After the last file the reconciliation and the output check follow,
  // which take a while of their own on large files.
  if (progress.documents_total > 0 && progress.documents_done == progress.documents_total)
    return german ? "Umgewandelt, Abgleich und Ausgabeprüfung laufen …"
                  : "Converted; reconciling and checking the output …";
  // Names the file being worked on, not those finished: with 2 of 5 done it says file 3 of 5. The
  // minimum keeps the number from passing the total, and gives 0 when there are no files.
  const std::size_t file = std::min(progress.documents_done + 1, progress.documents_total);
  std::string text = (german ? "Umwandlung läuft: Datei " : "Converting: file ") + std::to_string(file) +
                     (german ? " von " : " of ") + std::to_string(progress.documents_total);
  if (progress.receipts_total > 0)
    text += (german ? ", Beleg " : ", receipt ") + std::to_string(progress.receipts_done) +
            (german ? " von " : " of ") + std::to_string(progress.receipts_total);
  return text;
}

// Counts the receipts of the current file as a fraction of one file. With 2 of 4 files done, 50 of
// 200 receipts and a scale of 100, done is 2.25 and the share 0.5625, which is cut to 56. No files
// gives 0 and avoids dividing by zero.
int progress_share(const RunProgress& progress, int scale) {
  if (progress.documents_total == 0) return 0;
  double done = static_cast<double>(progress.documents_done);
  if (progress.receipts_total > 0)
    done += static_cast<double>(progress.receipts_done) / static_cast<double>(progress.receipts_total);
  const double share = done / static_cast<double>(progress.documents_total);
  // The clamp keeps the gauge within its range even if more is reported done than the total.
  return std::clamp(static_cast<int>(share * scale), 0, scale);
}

}  // namespace pc::gui
