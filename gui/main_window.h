// The main window: what to convert, where to, and whether to cut the output
// down to a subset; its status area carries every message of the program.
//
// Each handler that shows a dialog hands the dialog's answer to a method of
// its own (fileChosen, inputFolderChosen, ...), so that effect can be driven
// without the dialog.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "after_run/audit_export.h"
#include "after_run/subsetting/subsetting.h"
#include "parser_console.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxDateEvent;
class wxDatePickerCtrlGeneric;
class wxGauge;
class wxRadioBox;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace pc::gui {

class MyFrame;
class MyForm;
class ResultPanel;
class RunSteps;

// What a validation hands to a run: the conversion request, when the user
// asked for a subset the subset request, and what to prepare for an auditor.
struct Validation {
  bool ok = false;
  ConversionRequest arglist1;
  std::optional<SubsetRequest> arglist2;
  AuditOptions audit;
};

// The one-shot timer with which OK starts a run one second later, carrying
// the requests of its own press.
class ScheduledRun : public wxTimer {
 public:
  ScheduledRun(MyForm& form, ConversionRequest arglist1, std::optional<SubsetRequest> arglist2,
               AuditOptions audit = {});
  void Notify() override;

  const ConversionRequest arglist1;
  const std::optional<SubsetRequest> arglist2;
  const AuditOptions audit;

 private:
  MyForm& form_;
};

// MyForm: the main window's panel, which holds every input, the status area
// and the run; its handlers are the names the windowed program has always
// used. The run itself goes on a worker thread (RunSteps) while the window
// shows its progress and can cancel it.
class MyForm : public wxPanel {
 public:
  MyForm(wxWindow* parent, MyFrame* frame);
  ~MyForm() override;

  // Main window handlers.
  void onOpenFile(wxCommandEvent& event);
  void onDir(wxCommandEvent& event);
  void outDir(wxCommandEvent& event);
  void onTseExport(wxCommandEvent& event);
  // The module's archive chosen (by the dialog, or by a test).
  void tseExportChosen(const std::string& path);
  void onJBox(wxCommandEvent& event);
  void myListener(const std::string& message);
  void onCancel(wxCommandEvent& event);
  void onQuit(wxCloseEvent& event);
  void newwindow(wxCommandEvent& event);

  // The effect of a dialog's OK.
  void fileChosen(const std::string& path);
  void inputFolderChosen(const std::string& folder);
  void outputFolderChosen(const std::string& folder);
  void subsetFolderChosen(const std::string& folder);
  // The folder in which the file dialog opens.
  std::string fileDialogFolder() const;

  // Validation and run.
  Validation getData();
  void onCheckInput(wxCommandEvent& event);
  void onOK(wxCommandEvent& event);
  // Starts the run on a worker thread and returns; the window stays alive
  // and shows its progress, and the status area its result at the end.
  // Nothing happens while another run is on.
  void runner(const ConversionRequest& arglist1, const std::optional<SubsetRequest>& arglist2,
              const AuditOptions& audit = {});
  const std::vector<std::unique_ptr<ScheduledRun>>& scheduledRuns() const { return scheduled_runs_; }
  void finishScheduledRun(ScheduledRun* run);
  // From OK until the run's result is shown.
  bool runInProgress() const { return !scheduled_runs_.empty() || worker_.joinable(); }
  // Stops the run between two receipts (a run still waiting for its start
  // is dropped); its result says it was cancelled.
  void cancelRun();

  // Subset panel.
  void onRadioBox(wxCommandEvent& event);
  void outDir2(wxCommandEvent& event);
  void box3Selection(wxCommandEvent& event);
  void OnDateChanged(wxDateEvent& event);
  void OnDateChanged2(wxDateEvent& event);
  void onBusinessDay(wxCommandEvent& event);

  // The status area and the re-fit of the window to its content.
  void setStatus(const std::string& text);
  void setStatusColour(const char* colour);
  std::string statusText() const;
  void refit();

  std::string currentDirectory;
  MyFrame* frame;
  wxStaticText* title;
  wxStaticBitmap* titleIcon;
  wxTextCtrl* inputTxtOne;
  wxTextCtrl* inputTwo;
  wxTextCtrl* inputOut;
  wxRadioBox* jbox;
  wxStaticText* jrow;
  wxRadioBox* rbox;
  wxStaticText* dialogWindow;
  wxButton* fileButton;
  wxButton* dirButton;
  wxButton* selectFilesButton;
  wxButton* outDirButton;
  wxButton* checkBtn;
  wxButton* okBtn;
  wxButton* cancelBtn;
  // How much of the conversion is done, while a run is on.
  wxGauge* gauge;
  // Below the subset choice: index.xml, the export check and the archive
  // beside the folder, all off at the start.
  wxCheckBox* indexXmlBox;
  wxCheckBox* validateBox;
  wxCheckBox* archiveBox;
  // The signature module's own TAR export the check holds the signature
  // rows against; empty: none. Choosing one turns the export check on.
  wxButton* tseExportButton;
  wxTextCtrl* inputTseExport;
  // The strict form of the export instead of the classic one; off at the start.
  wxCheckBox* strictBox;
  // Above the status area after a run: its closings and what to open.
  ResultPanel* results;
  wxBoxSizer* mainSizer;
  wxBoxSizer* widgetSizer;
  wxBoxSizer* dialogSizer;
  std::vector<std::string> json_list;

  // The newest subset panel (null until "Subset" is first chosen).
  wxTextCtrl* inputSub = nullptr;
  wxTextCtrl* inputZNR1 = nullptr;
  wxTextCtrl* inputZNR2 = nullptr;
  wxStaticText* datelabel1 = nullptr;
  wxStaticText* datelabel2 = nullptr;
  wxDatePickerCtrlGeneric* dpc1 = nullptr;
  wxDatePickerCtrlGeneric* dpc2 = nullptr;
  wxRadioBox* dbox = nullptr;
  wxButton* subDirButton = nullptr;
  // Beside the dates: the range means business days.
  wxCheckBox* businessDayBox = nullptr;

 private:
  void buildSubsetPanel();
  void hideSubsetPanels();
  // Adds the subset lines to `summary` and builds the subset request; false
  // (with the warning shown) when the Z-number range is not usable.
  bool validateSubset(std::string& summary, Validation& result);
  // Puts the archive beside the last folder the run writes (the subset's
  // when there is one) into `result` and names it in `summary`; false (with
  // the warning shown) when that folder has no name to give it.
  bool placeArchive(std::string& summary, Validation& result);
  void setOkEnabledLater(bool enabled);
  // Everything the user could change a run with, OK and the check
  // included; Cancel stays.
  void setInputsEnabled(bool enabled);
  // On the window thread, handed over by the worker.
  void showProgress(const RunProgress& progress);
  void runFinished();
  // Lets the worker end and waits for it (the window is closing).
  void stopWorker();

  std::vector<std::unique_ptr<ScheduledRun>> scheduled_runs_;
  // The run on the worker thread; only the worker touches `steps_` while
  // `worker_` runs.
  std::atomic<bool> stop_{false};
  std::unique_ptr<RunSteps> steps_;
  std::thread worker_;
};

// MyFrame: the main window, around its one panel.
class MyFrame : public wxFrame {
 public:
  MyFrame();
  wxBoxSizer* fSizer;
  MyForm* panel;
};

// MyApp: the application object of the main window, started after the
// language window closed with OK.
class MyApp : public wxApp {
 public:
  bool OnInit() override;
  // Creates the main window with its icon and shows it.
  MyFrame* InitFrame();
};

}  // namespace pc::gui
