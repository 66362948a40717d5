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

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "after_run/audit_export.h"
#include "after_run/run_report.h"
#include "after_run/subsetting.h"
#include "parser_console.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxDateEvent;
class wxDatePickerCtrlGeneric;
class wxRadioBox;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace pc::gui {

class MyFrame;
class MyForm;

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
// used.
class MyForm : public wxPanel {
 public:
  MyForm(wxWindow* parent, MyFrame* frame);
  ~MyForm() override;

  // Main window handlers.
  void onOpenFile(wxCommandEvent& event);
  void onDir(wxCommandEvent& event);
  void outDir(wxCommandEvent& event);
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
  void runner(const ConversionRequest& arglist1, const std::optional<SubsetRequest>& arglist2,
              const AuditOptions& audit = {});
  const std::vector<std::unique_ptr<ScheduledRun>>& scheduledRuns() const { return scheduled_runs_; }
  void finishScheduledRun(ScheduledRun* run);

  // Subset panel.
  void onRadioBox(wxCommandEvent& event);
  void outDir2(wxCommandEvent& event);
  void box3Selection(wxCommandEvent& event);
  void OnDateChanged(wxDateEvent& event);
  void OnDateChanged2(wxDateEvent& event);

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
  // Below the subset choice: index.xml, the export check and the archive
  // beside the folder, all off at the start.
  wxCheckBox* indexXmlBox;
  wxCheckBox* validateBox;
  wxCheckBox* archiveBox;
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
  // False when the subsetting failed.
  bool runSubsetStage(const ConversionRequest& arglist1, SubsetRequest arglist2, const AuditOptions& audit,
                      const DataSupplier& supplier);
  // Writes what `audit` asks for into `directory` and adds its lines to the
  // status area; findings turn the status red for the rest of the run.
  void prepareForAudit(const std::string& directory, const AuditOptions& audit, const DataSupplier& supplier);
  // Green only when the run lost nothing, every figure reconciled and the
  // export check (when asked for) found nothing.
  const char* successColour() const { return audit_problems_ || run_problems_ ? "red" : "forest green"; }
  void setOkEnabledLater(bool enabled);
  void showFailure(const std::string& detail);
  // Writes the current run's report into `directory` and names it (or why
  // it could not be written) in the status area.
  void writeReport(const std::string& directory, int exit_status);

  std::vector<std::unique_ptr<ScheduledRun>> scheduled_runs_;
  bool audit_problems_ = false;  // in the current run
  bool run_problems_ = false;    // the current conversion left something out or did not reconcile
  // The current run's report, when the export check was asked for; the run's
  // steps add to it and the end of the run writes it.
  std::unique_ptr<RunReport> report_;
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
