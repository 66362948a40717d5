// What happens after a conversion, in one place for both front ends: the
// output check, the preparation for an auditor (index.xml, SHA256SUMS, the
// export check, the archive), the subset with its own output check and
// preparation, the hand-over page, and the exit status. The rules that tie
// these together live here once:
//  - the conversion's losses count as findings of its own folder; a subset
//    is checked on its files alone;
//  - the archive holds the last folder written: the subset's when there is
//    one, else the conversion's;
//  - the hand-over page goes with that last folder;
//  - a stop request between steps abandons the folders written so far.
// What the user sees of each step leaves through listeners: the console,
// the window's status area and the run report each take what they need.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "after_run/audit_export.h"
#include "after_run/run_report.h"
#include "after_run/subsetting/subsetting.h"
#include "report/language.h"
#include "report/run_result.h"

namespace pc {

// Where the hand-over page goes, as each front end has always placed it.
enum class HandOver {
  none,
  // A file the user named, written after the last step (also after a failed
  // subset); a copy goes into the medium when the last folder is archived.
  to_path,
  // A copy in the last folder whenever it is prepared for an auditor, and
  // the page beside the archive, naming its checksum, when one was made.
  beside_archive,
};

struct SessionOrder {
  // What to prepare for an auditor; the archive goes to the last folder.
  AuditOptions audit;
  // An empty subdir or source (OUT_PATH): the conversion's folder.
  std::optional<SubsetRequest> subset;
  Language language = Language::English;  // the checks' verdicts and messages
  HandOver hand_over = HandOver::none;
  std::string summary_path;  // with HandOver::to_path
  Language summary_language = Language::German;
  // The window stops at a subset without a closing; the command line goes
  // on to prepare it all the same, and fails at the end.
  bool empty_subset_ends = false;
  // Checked between the steps; null: the steps after the conversion run to
  // their end.
  const std::atomic<bool>* stop = nullptr;
  std::vector<std::string> inputs;  // never removed when a folder is abandoned
};

// What the steps tell; every call has a default that does nothing.
class SessionListener {
 public:
  virtual ~SessionListener() = default;
  // The conversion failed or was cancelled; the session ends.
  virtual void conversion_failed(const RunResult& /*conversion*/) {}
  // The output check's verdict on a folder: the conversion's (`conversion`
  // set) or the subset's.
  virtual void output_checked(const std::string& /*folder*/, const std::string& /*verdict*/,
                              const RunResult* /*conversion*/) {}
  // index.xml, the export check and the archive of a folder, as far as
  // asked; `last`: the folder that goes to the auditor.
  virtual void audited(const std::string& /*folder*/, const AuditOutcome& /*outcome*/, bool /*last*/) {}
  // The subsetting ended (result.ok false: it failed, and the session ends).
  virtual void subset_done(const SubsetRequest& /*request*/, const RunResult& /*result*/) {}
  virtual void summary_written(const std::string& /*path*/) {}
  virtual void summary_failed(const std::string& /*why*/) {}
  // Every step of a folder is done and the session goes on.
  virtual void folder_ready(const std::string& /*folder*/) {}
};

// The run report's notes of each step.
class ReportNotes : public SessionListener {
 public:
  explicit ReportNotes(RunReport& report) : report_(report) {}
  void output_checked(const std::string& folder, const std::string& verdict, const RunResult*) override {
    report_.output_check(folder, verdict);
  }
  void audited(const std::string& folder, const AuditOutcome& outcome, bool) override {
    report_.audit(folder, outcome);
  }
  void subset_done(const SubsetRequest& request, const RunResult& result) override { report_.subset(request, result); }

 private:
  RunReport& report_;
};

struct SessionEnd {
  int exit_status = 1;   // as run_exit_status gives it
  bool stopped = false;  // a stop request ended the session
  std::string last_folder;
};

// Runs every step after `conversion`, telling `listeners` in their order.
// Throws only what a check throws that it does not answer itself.
SessionEnd run_export_session(const RunResult& conversion, const SessionOrder& order,
                              const std::vector<SessionListener*>& listeners);

// The end of a run stopped on request: the folders it wrote lose their
// completion marker and what vouches for their files besides (SHA256SUMS,
// index.xml: a step after the conversion may have been cut short), and the
// run log says so.
void abandon_exports(const std::vector<std::string>& folders, const std::vector<std::string>& inputs);

}  // namespace pc
