// The steps of a run that the main window's OK starts: the conversion, the
// output check, index.xml and the export check, the subset stage and the run
// report. They run on a worker thread so that the window stays alive, and so
// they touch no window: what the status area is to show leaves through a
// callback, which the window hands on to its own thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "after_run/audit_export.h"
#include "after_run/hand_over_summary.h"
#include "after_run/run_report.h"
#include "after_run/subsetting/subsetting.h"
#include "export_session.h"
#include "parser_console.h"

namespace pc::gui {

// What one press of OK asked for, fixed at the press.
struct RunOrder {
  ConversionRequest arglist1;
  std::optional<SubsetRequest> arglist2;
  AuditOptions audit;
  Language language = Language::English;  // the window's language
};

// What a run that converted made, for the window's result table and its
// buttons; an empty path: not made.
struct RunView {
  std::vector<ClosingSummary> closings;
  std::string folder;     // the last folder written (the subset's when there is one)
  std::string check_log;  // its validation.log
  std::string summary;    // its hand-over report
};

class RunSteps : public SessionListener {
 public:
  // The whole status text so far and its colour ("black", "red", "forest
  // green"); called on the worker thread whenever they change.
  using Show = std::function<void(const std::string& text, const char* colour)>;

  // `stop` and `progress` go to the conversion; the object must outlive run().
  RunSteps(RunOrder order, const std::atomic<bool>& stop, std::function<void(const RunProgress&)> progress, Show show);
  ~RunSteps() override;

  // Every step in turn; nothing is thrown.
  void run();

  // Called on the worker thread at the end of a run that converted.
  void on_finished(std::function<void(const RunView&)> finished) { finished_ = std::move(finished); }

  // The status area's part of the steps after the conversion.
  void conversion_failed(const RunResult& conversion) override;
  void output_checked(const std::string& folder, const std::string& verdict, const RunResult* conversion) override;
  void audited(const std::string& folder, const AuditOutcome& outcome, bool last) override;
  void subset_done(const SubsetRequest& request, const RunResult& result) override;
  void summary_written(const std::string& path) override;
  void summary_failed(const std::string& why) override;
  void folder_ready(const std::string& folder) override;

 private:
  const char* tr(const char* de, const char* eng) const { return is_german(order_.language) ? de : eng; }
  void show() const { show_(status_, colour_); }
  // Adds lines to the status text on a line of their own.
  void add_lines(const std::string& lines);
  // The window's way through the steps after the conversion.
  SessionOrder session_order() const;
  // The status after a conversion that reached its end or was stopped,
  // with the output check's verdict, or that failed.
  void converted(const RunResult& result, const std::string& verdict);
  void cancelled(const RunResult& result, const std::string& verdict);
  void show_failure(const std::string& detail);
  void subset_checked(const std::string& verdict);
  void write_report(int exit_status);
  // Green only when the run lost nothing, every figure reconciled and the
  // export check (when asked for) found nothing.
  const char* success_colour() const { return audit_problems_ || run_problems_ ? "red" : "forest green"; }

  RunOrder order_;
  const std::atomic<bool>& stop_;
  std::function<void(const RunProgress&)> progress_;
  Show show_;
  std::string status_;
  const char* colour_ = "black";
  bool audit_problems_ = false;
  bool run_problems_ = false;  // the conversion left something out or did not reconcile
  // When the export check was asked for; the steps add to it and the end of
  // the run writes it.
  std::unique_ptr<RunReport> report_;
  std::function<void(const RunView&)> finished_;
  RunView view_;
  RunResult subset_;  // the subsetting's outcome, once it ran
};

// The status text while the conversion goes on, in the window's language:
// "Converting: file 1 of 3, receipt 25600 of 100000", and once every file is
// converted, that the checks after it are on.
std::string progress_text(const RunProgress& progress, Language language);
// The share of the whole conversion done, 0 to `scale`.
int progress_share(const RunProgress& progress, int scale);

}  // namespace pc::gui
