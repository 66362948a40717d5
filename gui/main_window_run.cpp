// The main window's validation of its inputs and the run that OK starts,
// which goes on a worker thread while the window shows how far it has come.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "after_run/medium/medium.h"
#include "main_window.h"
#include "platform/files.h"
#include "report/process_exit.h"
#include "result_panel.h"
#include "run_steps.h"
#include "shared_state.h"
#include "window_support.h"

namespace pc::gui {

namespace {

// A condition that ends the whole process at once (exit status 2) may now
// be met on the worker thread. The run, the log and the console are flushed
// by then; ending there with std::exit would tear down the toolkit under the
// window thread's feet, so the process ends without the exit-time clean-up.
void end_process_quickly_off_the_window_thread() {
  // On the window thread the handler returns without ending anything; elsewhere it never returns.
  set_end_process_handler([](int status) {
    if (wxIsMainThread()) return;
    // std::_Exit flushes no C streams and runs no destructors or atexit functions, so buffered
    // output has to be written out here or it is lost.
    std::fflush(nullptr);
    std::_Exit(status);
  });
}

// The size test comes first because size() - 4 would wrap around on a shorter path. The comparison
// is case-sensitive: "a.json" passes, "a.JSON" does not.
bool ends_in_json(const std::string& path) { return path.size() >= 4 && path.compare(path.size() - 4, 4, "json") == 0; }

}  // namespace

// The run owns its requests, so edits in the window during the delay do not reach it. The form is
// held by reference and must outlive the timer.
ScheduledRun::ScheduledRun(MyForm& form, ConversionRequest a1, std::optional<SubsetRequest> a2, AuditOptions a3)
    : arglist1(std::move(a1)), arglist2(std::move(a2)), audit(a3), form_(form) {}

// Fires once the delay is over. runner copies the requests into the worker's order, so this object
// may be dropped afterwards.
void ScheduledRun::Notify() {
  form_.runner(arglist1, arglist2, audit);
  form_.finishScheduledRun(this);
}

void MyForm::finishScheduledRun(ScheduledRun* run) {
  // The timer is still inside its own notification: drop it afterwards.
  CallAfter([this, run] {
    // The pointer is only compared, never followed, so nothing happens if cancelRun has emptied
    // the list in the meantime.
    scheduled_runs_.erase(std::remove_if(scheduled_runs_.begin(), scheduled_runs_.end(),
                                         [run](const auto& owned) { return owned.get() == run; }),
                          scheduled_runs_.end());
  });
}

// Turns the window's fields into a Validation and shows either a summary or the first problem
// found. ok is set only at the very end; each early return hands back a fresh Validation, so a
// half-filled request never reaches onOK.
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
      // With no output folder given, the results go beside the input, and OUT_PATH remembers the
      // derived folder.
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
      // front() is valid here because an empty selection has already been turned away. Files from
      // several folders all go to the folder of the first one.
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

  // The subset check gets the result after its input paths and output folder are settled.
  if (rbox->GetStringSelection() == "Subset" && !validateSubset(summary, result)) return Validation{};

  result.arglist1.profile = strictBox->GetValue() ? Profile::strict : Profile::classic;
  // This assignment replaces the whole audit struct, so the changes to check, validate and archive
  // below have to come after it.
  result.audit = {.index_xml = indexXmlBox->GetValue(), .validate = validateBox->GetValue()};
  result.audit.check.strict = strictBox->GetValue();
  if (const std::string tar = utf8(inputTseExport->GetValue()); !tar.empty()) {
    // A folder is refused here just like a missing path.
    if (platform::kind_of_target(tar) != platform::Kind::file) {
      setStatus(tr("TSE-Export nicht gefunden: ", "Signature module export not found: ") + tar);
      setStatusColour("red");
      refit();
      return Validation{};
    }
    // Naming an export switches the validation on even when its box is not ticked.
    result.audit.validate = true;
    result.audit.check.tse_export = tar;
    // Some summaries end in a newline and some do not, as in the multi mode without an output
    // folder. The test keeps the next entry on its own line without leaving a blank one.
    if (!summary.empty() && summary.back() != '\n') summary += "\n";
    summary += tr("TSE-Export: ", "Signature module export: ") + tar;
  }
  // placeArchive reads the output folder and the subset from the result, so it has to follow both.
  if (archiveBox->GetValue() && !placeArchive(summary, result)) return Validation{};
  for (const auto& path : result.arglist1.json_paths) trace("Json: " + path);
  trace("Output: " + result.arglist1.output_directory);
  setStatus(summary);
  refit();
  result.ok = true;
  return result;
}

void MyForm::onCheckInput(wxCommandEvent&) {
  if (runInProgress()) return;
  setOkEnabledLater(getData().ok);
}

void MyForm::onOK(wxCommandEvent&) {
  // A second OK while a run waits or goes on would start it twice.
  if (runInProgress()) return;
  // The fields are read again because they may have changed since the last check.
  Validation checked = getData();
  if (!checked.ok) return;
  auto run =
      std::make_unique<ScheduledRun>(*this, std::move(checked.arglist1), std::move(checked.arglist2), checked.audit);
  // One second passes before the run begins, during which cancelRun can still withdraw it. The
  // timer cannot fire before this handler returns to the event loop, so storing it after the start
  // is early enough. The list must own it, since destroying a timer stops it.
  run->StartOnce(1000);
  scheduled_runs_.push_back(std::move(run));
  setInputsEnabled(false);
}

// Starts the worker and returns at once. A std::thread stays joinable after its function has
// ended, until it is joined, so the first test refuses a new run until runFinished has done that.
void MyForm::runner(const ConversionRequest& arglist1, const std::optional<SubsetRequest>& arglist2,
                    const AuditOptions& audit) {
  if (worker_.joinable()) return;
  setInputsEnabled(false);
  gauge->SetValue(0);
  setStatus(progress_text({0, arglist1.json_paths.size(), 0, 0}, chosen_language()));
  setStatusColour("black");
  refit();
  // A stop left over from an earlier run would end this one, so the flag is cleared before the
  // worker exists.
  stop_ = false;
  end_process_quickly_off_the_window_thread();
  // The worker's news reach the window in the order it sent them.
  auto progress = [this](const RunProgress& p) { CallAfter([this, p] { showProgress(p); }); };
  auto show = [this](const std::string& text, const char* colour) {
    // The text is copied into the event but the colour only as a pointer, so callers must pass
    // strings that outlive it, such as literals.
    CallAfter([this, text, colour] {
      setStatus(text);
      setStatusColour(colour);
      refit();
    });
  };
  steps_ = std::make_unique<RunSteps>(RunOrder{arglist1, arglist2, audit, chosen_language()}, stop_, progress, show);
  results->clear();
  // Set before the thread starts, because run() reads the callback without a lock. The view is
  // copied, so the window never reads the worker's own one.
  steps_->on_finished([this](const RunView& view) {
    CallAfter([this, view] {
      results->show(view);
      refit();
    });
  });
  worker_ = std::thread([this] {
    steps_->run();
    // Queued last, so the window handles the status and result events of the run before it
    // finishes up.
    CallAfter([this] { runFinished(); });
  });
}

void MyForm::showProgress(const RunProgress& progress) {
  gauge->SetValue(progress_share(progress, gauge->GetRange()));
  setStatus(progress_text(progress, chosen_language()));
}

// Runs on the window thread. The join has to precede the reset, as the worker uses steps_ until it
// ends; if stopWorker has joined already, the test skips it.
void MyForm::runFinished() {
  if (worker_.joinable()) worker_.join();
  steps_.reset();
  setInputsEnabled(true);
  // OK waits for the next check.
  okBtn->Enable(false);
  okBtn->Refresh();
  refit();
}

bool MyForm::placeArchive(std::string& summary, Validation& result) {
  const std::string& out = result.arglist1.output_directory;
  // The archive belongs to the folder made last: the subset's own folder when one is named,
  // otherwise the output folder.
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

// A running worker is only asked to stop; the inputs come back later through runFinished. A run
// still waiting for its timer is dropped here at once, and the inputs are restored directly.
void MyForm::cancelRun() {
  if (worker_.joinable()) {
    stop_ = true;
    return;
  }
  if (scheduled_runs_.empty()) return;
  // Not started yet: nothing was written.
  for (auto& run : scheduled_runs_) run->Stop();
  scheduled_runs_.clear();
  setStatus(tr("Abgebrochen.", "Cancelled."));
  setStatusColour("red");
  setInputsEnabled(true);
  okBtn->Enable(false);
  refit();
}

// Blocks the calling thread until the worker has noticed the flag and ended. Unlike runFinished it
// leaves steps_ and the inputs alone.
void MyForm::stopWorker() {
  if (!worker_.joinable()) return;
  stop_ = true;
  worker_.join();
}

}  // namespace pc::gui
