// The steps after a conversion in their order, with the points where a stop
// request is honoured; the rules are described in export_session.h.
#include "export_session.h"

#include <filesystem>
#include <stdexcept>

#include "after_run/hand_over_summary.h"
#include "after_run/reconciliation/output_check.h"
#include "fileset/export_folder.h"
#include "fileset/folder_path.h"
#include "report/run_log.h"

namespace pc {

namespace {

// Keeps references to the conversion, the order and the listeners, so it must not outlive them;
// run_export_session builds one for a single run() call. problems_ and last_audit_ carry what
// prepare() learned over to hand_over() and end().
class Session {
 public:
  Session(const RunResult& conversion, const SessionOrder& order, const std::vector<SessionListener*>& listeners)
      : conversion_(conversion), order_(order), listeners_(listeners) {}

  SessionEnd run();

 private:
  template <typename Call>
  void tell(Call call) const {
    for (SessionListener* listener : listeners_) call(*listener);
  }
  // A relaxed load is enough, since the flag's value alone counts and no other data is handed over
  // through it.
  bool stop_requested() const { return order_.stop && order_.stop->load(std::memory_order_relaxed); }
  SessionEnd stopped(std::vector<std::string> folders) const;
  SessionEnd conversion_failed();
  void output_check(const std::string& folder, const RunResult* conversion, const CountedLines* counted);
  void prepare(const std::string& folder, const RunResult* conversion, bool last);
  RunResult subset(SubsetRequest& request);
  SessionEnd after_subset();
  void hand_over(const std::string& folder);
  void write_page(const std::string& path, const std::string& folder);
  // Only for sessions that ran to an end of their own: problems_ turns an otherwise good run into
  // a failed one, so this must be called after the last step that can set it.
  SessionEnd end(const std::string& folder, bool failed) const {
    return {run_exit_status(failed || problems_, conversion_), false, folder};
  }

  const RunResult& conversion_;
  const SessionOrder& order_;
  const std::vector<SessionListener*>& listeners_;
  DataSupplier supplier_;
  bool problems_ = false;  // an audit found something, or a file could not be written
  // The outcome of the latest prepare() that had something to do. With a subset, the subset's
  // outcome replaces the conversion's, so the page describes the later folder.
  std::optional<AuditOutcome> last_audit_;
};

SessionEnd Session::run() {
  // Asked before conversion_.ok, so a conversion cut short by the stop flag ends as stopped and no
  // listener hears conversion_failed. Without a directory the list is empty, and abandon_exports
  // logs that nothing was written.
  if (stop_requested())
    return stopped(conversion_.directory.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{conversion_.directory});
  if (!conversion_.ok) return conversion_failed();
  const std::string& folder = conversion_.directory;
  output_check(folder, &conversion_, &conversion_.counted_lines);
  // Taken from the conversion's folder once; prepare() uses the same supplier again for the
  // subset's folder.
  if (order_.audit.asks_anything()) supplier_ = data_supplier_of(folder);
  prepare(folder, &conversion_, !order_.subset);
  if (stop_requested()) return stopped({folder});
  if (order_.subset) {
    tell([&](SessionListener& l) { l.folder_ready(folder); });
    return after_subset();
  }
  // No stop is asked for from here on: the folder is finished, and abandoning it now would undo a
  // complete export.
  hand_over(folder);
  tell([&](SessionListener& l) { l.folder_ready(folder); });
  return end(folder, false);
}

SessionEnd Session::stopped(std::vector<std::string> folders) const {
  // The last folder in the list is the one reported, so callers pass the conversion's folder first
  // and the subset's after it.
  abandon_exports(folders, order_.inputs);
  return {1, true, folders.empty() ? std::string() : folders.back()};
}

SessionEnd Session::conversion_failed() {
  // The files hold what was written until the stop: the output check says
  // how far that got.
  if (conversion_.cancelled) output_check(conversion_.directory, &conversion_, nullptr);
  tell([&](SessionListener& l) { l.conversion_failed(conversion_); });
  return end(conversion_.directory, true);
}

void Session::output_check(const std::string& folder, const RunResult* conversion, const CountedLines* counted) {
  // A missing verdict becomes an empty string, so listeners hear of the check in either case. The
  // third argument is true for a subset, which comes without a conversion.
  const std::string verdict = check_csvs(language_code(order_.language), folder, !conversion, counted).value_or("");
  tell([&](SessionListener& l) { l.output_checked(folder, verdict, conversion); });
}

// The conversion's own losses count in its folder; a subset is checked on
// its files alone. Only the last folder is archived and carries the page.
void Session::prepare(const std::string& folder, const RunResult* conversion, bool last) {
  // A copy, because the archive and summary settings are changed for this folder alone while
  // order_ stays as it was given.
  AuditOptions audit = order_.audit;
  audit.conversion = conversion;
  if (!last) audit.archive.clear();
  // Must follow the clearing above: with to_path, a folder that is not the last has an empty
  // archive by now and so gets no copy of the page.
  audit.summary = order_.hand_over == HandOver::beside_archive
                      ? last && audit.asks_anything()
                      : order_.hand_over == HandOver::to_path && !order_.summary_path.empty() && !audit.archive.empty();
  audit.summary_language = order_.summary_language;
  if (!audit.asks_anything()) return;
  AuditOutcome outcome = prepare_for_audit(folder, supplier_, audit, order_.language);
  // Once set it stays set: findings in the conversion's folder still fail the run when the
  // subset's folder has none.
  problems_ = problems_ || outcome.problems;
  last_audit_ = std::move(outcome);
  tell([&](SessionListener& l) { l.audited(folder, *last_audit_, last); });
}

RunResult Session::subset(SubsetRequest& request) {
  // Filled in on the caller's request itself, so that subset_done shows listeners the paths really
  // used.
  if (request.OUT_PATH.empty()) request.OUT_PATH = conversion_.directory;
  if (request.subdir.empty()) request.subdir = conversion_.directory;
  RunResult result;
  // An exception becomes a failed result, so subset_done is told either way and after_subset needs
  // just one path for failure.
  try {
    result = runSubParser(request);
  } catch (const std::exception& e) {
    result.ok = false;
    result.message = e.what();
  }
  tell([&](SessionListener& l) { l.subset_done(request, result); });
  return result;
}

SessionEnd Session::after_subset() {
  const std::string& folder = conversion_.directory;
  // A copy, since subset() fills in empty fields and the order is const.
  SubsetRequest request = *order_.subset;
  const RunResult result = subset(request);
  // Names each folder once. A subset in a folder of its own gives two entries, the conversion's
  // first; a subset without a directory, or in the same folder, gives one.
  const auto written = [&] {
    return result.directory.empty() || result.directory == folder ? std::vector<std::string>{folder}
                                                                  : std::vector<std::string>{folder, result.directory};
  };
  // Comes before the look at result.ok, so a subset that failed because of the stop counts as
  // stopped and both folders are abandoned.
  if (stop_requested()) return stopped(written());
  if (!result.ok) {
    hand_over(folder);
    return end(folder, true);
  }
  output_check(result.directory, nullptr, nullptr);
  // A subset without a closing is no export of the range asked for.
  if (result.empty_subset && order_.empty_subset_ends) return end(folder, true);
  prepare(result.directory, nullptr, true);
  if (stop_requested()) return stopped(written());
  hand_over(result.directory);
  tell([&](SessionListener& l) { l.folder_ready(result.directory); });
  // An empty subset that was prepared all the same still fails the run here, through the same flag
  // as a failed step.
  return end(result.directory, result.empty_subset);
}

// The hand-over page comes last: it names the archive's checksum.
void Session::hand_over(const std::string& folder) {
  // With beside_archive the page needs an archive path from the last audit; when none was made, no
  // page is written and nothing is reported.
  if (order_.hand_over == HandOver::to_path && !order_.summary_path.empty()) {
    write_page(order_.summary_path, folder);
  } else if (order_.hand_over == HandOver::beside_archive && last_audit_ && !last_audit_->archive_path.empty()) {
    write_page(summary_beside_archive(last_audit_->archive_path), folder);
  }
}

void Session::write_page(const std::string& path, const std::string& folder) {
  try {
    SummaryRequest page;
    page.directory = folder;
    page.conversion = &conversion_;
    page.audit = last_audit_ ? &*last_audit_ : nullptr;
    page.language = order_.summary_language;
    page.profile = order_.audit.check.strict ? "strict" : "classic";
    write_summary(path, page);
    tell([&](SessionListener& l) { l.summary_written(path); });
  } catch (const std::runtime_error& e) {
    // A page that cannot be written does not end the session. It counts as a problem, which end()
    // turns into the exit status, so hand_over() has to run before end().
    problems_ = true;
    tell([&](SessionListener& l) { l.summary_failed(e.what()); });
  }
}

}  // namespace

SessionEnd run_export_session(const RunResult& conversion, const SessionOrder& order,
                              const std::vector<SessionListener*>& listeners) {
  return Session(conversion, order, listeners).run();
}

void abandon_exports(const std::vector<std::string>& folders, const std::vector<std::string>& inputs) {
  for (const auto& folder : folders) {
    // Caught per folder, so that one that cannot be cleaned does not keep the next from losing its
    // marker.
    try {
      // The marker goes first: if removing the other files then throws, the folder already no
      // longer counts as complete.
      remove_completion_marker(folder_prefix(folder));
      remove_stale_audit_files(folder_prefix(folder), inputs);
    } catch (const std::runtime_error& e) {
      runlog::warning(e.what());
    }
    runlog::warning("Interrupted: the export in " + folder + " is incomplete");
  }
  if (folders.empty()) runlog::warning("Interrupted before anything was written");
  runlog::flush();
}

}  // namespace pc
