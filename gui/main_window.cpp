/*
 * Builds the main window and handles its file and folder choices, the single or list mode, the
 * status area and closing. Dialog handlers pass their answer to the matching "Chosen" method,
 * which writes it into the text fields. The mode and the list of files are shared state: the file
 * selection window replaces the list and sends a message, and myListener then switches the mode
 * and shows the new count. The worker has to be stopped and the subscription dropped before the
 * form goes away, as both refer back to it.
 */
#include "main_window.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/generic/datectrl.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "file_selection_window.h"
#include "json_search.h"
#include "platform/path.h"
#include "platform/process.h"
#include "report/printable.h"
#include "result_panel.h"
#include "run_steps.h"
#include "selection_message.h"
#include "shared_state.h"
#include "start_up.h"
#include "window_support.h"

namespace pc::gui {

namespace fs = std::filesystem;

namespace {

wxString T(const char* de, const char* eng) { return wxString::FromUTF8(tr(de, eng)); }

wxStaticText* label(wxWindow* parent, const wxString& text) { return new wxStaticText(parent, wxID_ANY, text); }

// A row of the window: every item with proportion 0, wxALL and border 5.
wxBoxSizer* row(std::initializer_list<wxWindow*> items) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  for (auto* item : items) sizer->Add(item, 0, wxALL, 5);
  return sizer;
}

// Two choices in at most two columns stand side by side; index 0 is `first` and index 1 is
// `second`, the one myListener selects.
wxRadioBox* radio_box(wxWindow* parent, const wxString& caption, const wxString& first, const wxString& second) {
  const wxString choices[] = {first, second};
  return new wxRadioBox(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, 2, choices, 2, wxRA_SPECIFY_COLS);
}

}  // namespace

// This runs while MyFrame is still being constructed and its fSizer is not set yet, so nothing in
// here may call refit.
MyForm::MyForm(wxWindow* parent, MyFrame* owner) : wxPanel(parent), frame(owner) {
  std::error_code ec;
  // With the error code, a failure gives an empty path instead of an exception; the input folder
  // field below then starts out empty.
  currentDirectory = platform::utf8_of(fs::current_path(ec));

  titleIcon = info_icon(this, T("Bei Problemen oder Fehlern bitte Email an ", "For issues of any kind email ") +
                                  wx_text(support_address()));
  title = label(this, wx_text("Parser GUI Version" + version));

  auto* jsonIcon = info_icon(this, T("Json Datei auswählen", "Select a Json file"));
  auto* jsonLabel = label(this, T("Json Datei auswählen", "Json Input"));
  fileButton = new wxButton(this, wxID_ANY, T("Datei Suche", "Search File"));
  inputTxtOne = new wxTextCtrl(this, wxID_ANY, "");

  auto* dirIcon = info_icon(
      this, T("Sucht rekursiv in allen Unterordnern nach *json Dateien und öffnet ein Fenster zur Auswahl der "
              "gewünschretn Dateien",
              "Searches recursively in all subfolders for *json files and opens a window to select the files of "
              "interest"));
  auto* dirLabel = label(this, T("Input Verzeichnis", "Input Directory"));
  dirButton = new wxButton(this, wxID_ANY, T("Verzeichnis Suche", "Search Dir"));
  inputTwo = new wxTextCtrl(this, wxID_ANY, wx_text(currentDirectory));
  selectFilesButton = new wxButton(this, wxID_ANY, T("Datei Suche", "Select Files"));

  auto* modeIcon = info_icon(
      this, T("Single: Bearbeitet eine einzelne Json Datei\nMulti: Verwendet mehrere Json Dateien gleichzeitig, "
              "diese sollten nur von einem einzelnen Kassensystem stammen.  ",
              "Single: works with a single json file\nMulti: Takes several json files as input,\nthe files should be "
              "part of the same cash register project."));
  // "Single Json" stays the same in both languages because onJBox compares the chosen label with
  // exactly that text. Translating it would make the single mode look like the list mode.
  jbox = radio_box(this, "Single Multi", "Single Json", T("Json Liste", "Json List"));
  jrow = label(this, T("Single Json Modus", "Single Json mode"));

  auto* outIcon = info_icon(this, T("Erstellt Dateien in ausgewähltem Ordner. \nVersucht ein neues Verzeichnis zu "
                                    "erstellen, falls es nicht existiert",
                                    "Files will be created in the following folder"));
  auto* outLabel = label(this, T("Ausgabe Verzeichnis", "Output Directory"));
  outDirButton = new wxButton(this, wxID_ANY, T("Verzeichnis Suche", "Search Dir"));
  inputOut = new wxTextCtrl(this, wxID_ANY, "");

  auto* subsetIcon = info_icon(
      this, T("Wenn nur ein Teil der Daten von Interesse sind, beispielsweise die Daten von einem Zeitraum oder von "
              "einem bestimmten Jahr.\nEs werden nur Daten aus dem entsprechenden Zeitraum genutzt.\nAlternativ "
              "entspricht jeder Kassentag auch einer 'Z-Nr.' (fortgeschritten)",
              "If only a part of the results are desired,\ne.g. from a certain year or time range.\nOnly entries "
              "from this time range will be used to create the files.\nAlternatively does each day correspond to a "
              "'Z-No' (advanced)"));
  rbox = radio_box(this, T("Fortgeschritten und Optional", "Advanced and Optional"), "No Subset", "Subset");

  indexXmlBox = new wxCheckBox(this, wxID_ANY, T("index.xml erstellen", "Create index.xml"));
  validateBox = new wxCheckBox(this, wxID_ANY, T("Export prüfen", "Validate export"));
  archiveBox = new wxCheckBox(this, wxID_ANY, T("Archiv erstellen (ZIP)", "Create archive (ZIP)"));
  strictBox = new wxCheckBox(this, wxID_ANY, T("Strenges DSFinV-K-Format", "Strict DSFinV-K format"));
  tseExportButton = new wxButton(this, wxID_ANY, T("TSE-Export (TAR) ...", "TSE export (TAR) ..."));
  tseExportButton->SetToolTip(
      T("Der TAR-Export der TSE: jede Signatur ihrer Logs wird geprüft und jede Zeile von "
        "transactions_tse.csv mit ihren Logs verglichen; schaltet die Exportprüfung ein.",
        "The signature module's TAR export: every signature of its logs is verified and "
        "every row of transactions_tse.csv compared with its logs; turns the export check "
        "on."));
  inputTseExport = new wxTextCtrl(this, wxID_ANY, "");
  strictBox->SetToolTip(
      T("Schreibt die Dateien in der veröffentlichten Bedeutung des Formats: Belegnummer in "
        "BON_NR, Referenzen über die Beleg-ID, Bestellungen bleiben, jede Position in lines.csv, "
        "Kunde, Agentur und TSE-Ausfall geschrieben, Zahlen ohne Tausenderpunkt, Zertifikat in Spalten zu 1000 "
        "Zeichen, Abschlüsse nach Kasse und Z-Nr "
        "geordnet.",
        "Writes the files with the format's published meaning: receipt number in BON_NR, "
        "references by receipt id, orders kept, every line in lines.csv, customer, agency and signature "
        "module failure written, numbers without digit grouping, certificate in "
        "columns of 1000 characters, closings ordered by register and Z number."));

  dialogWindow = label(this, T("Status Fenster", "Status Window"));
  results = new ResultPanel(this);

  auto* buttonIcon = info_icon(this, T("Überprüft die Eingabe und aktiviert die OK Taste",
                                       "Check Input and if everything is fine, OK button is enabled"));
  checkBtn = new wxButton(this, wxID_ANY, T("Überprüfe Eingabe", "Check Input"));
  okBtn = new wxButton(this, wxID_ANY, "OK");
  cancelBtn = new wxButton(this, wxID_ANY, T("Abbrechen", "Cancel"));
  gauge = new wxGauge(this, wxID_ANY, 1000);

  fileButton->Bind(wxEVT_BUTTON, &MyForm::onOpenFile, this);
  dirButton->Bind(wxEVT_BUTTON, &MyForm::onDir, this);
  selectFilesButton->Bind(wxEVT_BUTTON, &MyForm::newwindow, this);
  jbox->Bind(wxEVT_RADIOBOX, &MyForm::onJBox, this);
  outDirButton->Bind(wxEVT_BUTTON, &MyForm::outDir, this);
  tseExportButton->Bind(wxEVT_BUTTON, &MyForm::onTseExport, this);
  rbox->Bind(wxEVT_RADIOBOX, &MyForm::onRadioBox, this);
  checkBtn->Bind(wxEVT_BUTTON, &MyForm::onCheckInput, this);
  okBtn->Bind(wxEVT_BUTTON, &MyForm::onOK, this);
  cancelBtn->Bind(wxEVT_BUTTON, &MyForm::onCancel, this);

  auto* titleRow = new wxBoxSizer(wxHORIZONTAL);
  titleRow->Add(titleIcon, 0, wxALL, 5);
  titleRow->Add(title, 0, wxALL, 5);

  auto* jsonRow = row({jsonIcon, jsonLabel, fileButton});
  // Proportion 1 gives the text field the width left over in the row, while the items added by
  // row() keep their own size.
  jsonRow->Add(inputTxtOne, 1, wxALL | wxEXPAND, 5);

  auto* dirRow = row({dirIcon, dirLabel, dirButton});
  dirRow->Add(inputTwo, 1, wxALL | wxEXPAND, 5);
  dirRow->Add(selectFilesButton, 0, wxALL, 5);

  auto* modeRow = row({modeIcon, jbox});
  modeRow->Add(jrow, 0, wxALL | wxEXPAND, 5);

  auto* outRow = row({outIcon, outLabel, outDirButton});
  outRow->Add(inputOut, 1, wxALL | wxEXPAND, 5);

  auto* subsetRow = row({subsetIcon});
  subsetRow->Add(rbox, 1, wxALL, 5);

  auto* auditRow = row({strictBox, indexXmlBox, validateBox, archiveBox, tseExportButton});
  auditRow->Add(inputTseExport, 1, wxALL | wxEXPAND, 5);

  // Added to the main sizer while still empty. Whatever is put into it later appears between the
  // subset choice and the export options without moving the other rows by hand.
  widgetSizer = new wxBoxSizer(wxVERTICAL);
  dialogSizer = new wxBoxSizer(wxHORIZONTAL);
  dialogSizer->Add(dialogWindow, 1, wxALL | wxEXPAND, 5);
  auto* gaugeRow = new wxBoxSizer(wxHORIZONTAL);
  gaugeRow->Add(gauge, 1, wxALL | wxEXPAND, 5);

  auto* buttonRow = row({buttonIcon, checkBtn, okBtn, cancelBtn});
  auto* buttonBox = new wxBoxSizer(wxVERTICAL);
  buttonBox->Add(buttonRow, 0, wxALL | wxCENTER, 5);

  mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->Add(titleRow, 0, wxCENTER);
  mainSizer->Add(new wxStaticLine(this), 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(jsonRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(dirRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(modeRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(outRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(subsetRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(widgetSizer, 0, wxALL | wxEXPAND, 10);
  mainSizer->Add(auditRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(new wxStaticLine(this), 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(results, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(dialogSizer, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(gaugeRow, 0, wxALL | wxEXPAND, 5);
  mainSizer->Add(buttonBox, 0, 0, 0);
  SetSizer(mainSizer);

  // OK waits for a successful check.
  setOkEnabledLater(false);
}

MyForm::~MyForm() {
  // A std::thread that is still joinable when destroyed ends the whole program, so the worker must
  // be finished before the members go. The subscribed callback holds a plain pointer to this form
  // and has to go too. After a normal close onQuit has already made both calls, so they must stand
  // being repeated.
  stopWorker();
  selection_message::unsubscribe(this);
}

void MyForm::setStatus(const std::string& text) {
  // Names and values from the files are shown, never obeyed.
  dialogWindow->SetLabelText(wx_text(printable(text, true)));
  dialogWindow->Refresh();
}

// The colour is kept apart from the text: setStatus leaves it alone, so red stays until this
// method is called again. That is why inputFolderChosen sets it for both outcomes.
void MyForm::setStatusColour(const char* colour) {
  dialogWindow->SetForegroundColour(named_colour(colour));
  dialogWindow->Refresh();
}

// Returns the text as shown, after printable has worked on it, which can differ from what was
// passed to setStatus.
std::string MyForm::statusText() const { return utf8(dialogWindow->GetLabelText()); }

// Arranges the panel's own content first and then the frame's sizer, so that the final Fit sizes
// the frame around the current content.
void MyForm::refit() {
  Layout();
  frame->fSizer->Layout();
  frame->fSizer->Fit(frame);
}

// OK is in the list too, so passing true enables it whether or not a check succeeded; a caller
// that wants it off has to disable it after this call.
void MyForm::setInputsEnabled(bool enabled) {
  // The element type is spelled out because the pointers have different classes, from which a bare
  // braced list cannot deduce one. The subset inputs are null until their panel is first built,
  // hence the test in the loop.
  for (wxWindow* input : std::initializer_list<wxWindow*>{
           fileButton,    dirButton,    selectFilesButton, outDirButton, checkBtn,       okBtn,
           inputTxtOne,   inputTwo,     inputOut,          jbox,         rbox,           indexXmlBox,
           validateBox,   inputSub,     inputZNR1,         inputZNR2,    dpc1,           dpc2,
           dbox,          subDirButton, archiveBox,        strictBox,    businessDayBox, tseExportButton,
           inputTseExport})
    if (input) input->Enable(enabled);
}

// The change is queued and made once the current event has been handled. Queued calls run in
// order, so with several of them the last decides. `enabled` is captured by value because this
// method has returned by then.
void MyForm::setOkEnabledLater(bool enabled) {
  CallAfter([this, enabled] {
    okBtn->Enable(enabled);
    okBtn->Refresh();
  });
}

// In German the dialog opens at the text of the input folder field, which fileChosen and
// inputFolderChosen rewrite. In English it opens at currentDirectory, which those two leave as it
// is.
std::string MyForm::fileDialogFolder() const { return german() ? utf8(inputTwo->GetValue()) : currentDirectory; }

void MyForm::onOpenFile(wxCommandEvent&) {
  setStatus(tr("Dateien werden gesucht ...", "Searching for files ..."));
  refit();
  wxFileDialog dialog(this, T("Wähle eine Datei aus", "Choose a file"), wx_text(fileDialogFolder()), "",
                      "JSON files (*.json)|*.json", wxFD_OPEN | wxFD_CHANGE_DIR);
  // Cleared before the dialog is shown, so cancelling it leaves an empty status area and not the
  // searching message.
  setStatus("");
  refit();
  if (dialog.ShowModal() != wxID_OK) return;
  fileChosen(utf8(dialog.GetPath()));
}

// One file sets three fields: "/data/a.json" goes into the file field, and its folder into both
// the input and the output folder. An output folder chosen earlier is overwritten, so a different
// one has to be chosen after the file.
void MyForm::fileChosen(const std::string& path) {
  trace("You chose the following file(s):");
  trace(path);
  const std::string folder = document_folder(path);
  inputTxtOne->SetValue(wx_text(path));
  inputOut->SetValue(wx_text(folder));
  inputTwo->SetValue(wx_text(folder));
  // inputFolderChosen may have turned the field red for a folder without JSON files; the new
  // folder starts in black again.
  inputTwo->SetForegroundColour(named_colour("black"));
  inputTwo->Refresh();
  // The file dialog moves the working directory to the file's folder; this
  // keeps that so whichever way the path was chosen.
  std::error_code ec;
  // A failure is ignored: the working directory then stays where it was, and the fields keep the
  // chosen paths.
  fs::current_path(platform::path_of(folder), ec);
}

void MyForm::onDir(wxCommandEvent&) {
  wxDirDialog dialog(this, T("Wähle einen Ordner aus:", "Choose a directory:"));
  if (dialog.ShowModal() != wxID_OK) return;
  inputFolderChosen(utf8(dialog.GetPath()));
}

// The search runs on the window thread, so the window does not respond until the whole tree has
// been walked. An empty result is reported in red, but the folder stays in the field. The shared
// selection is not changed here; that takes the file selection window.
void MyForm::inputFolderChosen(const std::string& folder) {
  trace("You chose " + folder);
  inputTwo->SetValue(wx_text(folder));
  json_list = find_json_files(folder);
  const char* colour = "black";
  if (json_list.empty()) {
    setStatus(tr("Konnte keine *Json Datei(en) im Ordner finden!", "Could not find any json file(s) in directory!"));
    colour = "red";
  } else {
    setStatus(tr("Konnte *Json Dateien im Ordner finden!", "Could find json files in directory!"));
  }
  setStatusColour(colour);
  inputTwo->SetForegroundColour(named_colour(colour));
  inputTwo->Refresh();
}

void MyForm::outDir(wxCommandEvent&) {
  wxDirDialog dialog(this, T("Wähle ein Verzeichnis:", "Choose a directory:"));
  if (dialog.ShowModal() != wxID_OK) return;
  outputFolderChosen(utf8(dialog.GetPath()));
}

void MyForm::onTseExport(wxCommandEvent&) {
  // The second filter, "*", lets the user pick a file with any other name, while
  // wxFD_FILE_MUST_EXIST refuses a typed name that has no file behind it.
  wxFileDialog dialog(this, T("Wähle den TAR-Export der TSE", "Choose the signature module's TAR export"), "", "",
                      "TAR (*.tar;*.tar.001)|*.tar;*.tar.001|*|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  tseExportChosen(utf8(dialog.GetPath()));
}

void MyForm::tseExportChosen(const std::string& path) {
  trace("TSE export: " + path);
  inputTseExport->SetValue(wx_text(path));
  // The box is ticked once, at the moment of choosing; the user can still clear it afterwards.
  validateBox->SetValue(true);
}

// Changes the text field alone; the folder is neither created nor tested at this point.
void MyForm::outputFolderChosen(const std::string& folder) {
  trace("You chose " + folder);
  inputOut->SetValue(wx_text(folder));
}

void MyForm::onJBox(wxCommandEvent&) {
  // The shared mode is the label as displayed, so the list mode reads "Json Liste" in German and
  // "Json List" in English, while the single mode has one spelling.
  selection_multi = utf8(jbox->GetStringSelection());
  if (selection_multi == "Single Json") {
    jrow->SetLabelText(T("Single Json Modus", "Single Json mode"));
    inputTwo->SetForegroundColour(named_colour("black"));
    inputTwo->Refresh();
  } else {
    // Shows how many files are already selected, which is 0 if nothing has been applied in the
    // file selection window yet.
    jrow->SetLabelText(wx_text(std::to_string(selection.size()) + tr(" Datei(en) ausgewählt", " file(s) selected")));
  }
}

// SetSelection sends no wxEVT_RADIOBOX, so onJBox does not run and the shared mode and the label
// are set here as well. The message text is merely traced; the count comes from the shared
// selection. Applying with no file ticked therefore still switches to the list mode and shows 0
// files.
void MyForm::myListener(const std::string& message) {
  trace(message);
  jbox->SetSelection(1);
  selection_multi = utf8(jbox->GetString(1));
  jrow->SetLabelText(wx_text(std::to_string(selection.size()) + tr(" Dateien ausgewählt", " files selected")));
}

void MyForm::newwindow(wxCommandEvent&) {
  auto* window = new window2(this, utf8(inputTwo->GetValue()));
  // Subscribed anew each time the window is opened, because window2 drops the subscriptions when
  // it closes. It has to be in place before the user can press Apply, or the message would not
  // reach myListener.
  selection_message::subscribe(this, [this](const std::string& message) { myListener(message); });
  window->Show();
}

// During a run Cancel stops it; else it closes the window.
void MyForm::onCancel(wxCommandEvent&) {
  // The second between OK and the start of the run counts as well, so a press then drops the
  // waiting run and the window stays open; closing takes another press.
  if (runInProgress()) cancelRun();
  else frame->Close(true);
}

// Receives the frame's close event, although it belongs to the panel. The worker goes first
// because it hands its progress to this form, and the close waits until it has ended.
void MyForm::onQuit(wxCloseEvent&) {
  // A run still on stops at the next receipt; its files are closed first.
  stopWorker();
  selection_message::unsubscribe(this);
  // This handler replaces the default one, so the frame would stay open without this call.
  // wxWidgets deletes a top-level window later, when it is idle, so the panel still exists while
  // this method returns.
  frame->Destroy();
}

MyFrame::MyFrame() : wxFrame(nullptr, wxID_ANY, "Zorbel WX", wxPoint(100, 100), wxSize(1000, 1000)) {
  // The panel is made before fSizer, which takes it as its one item and lets it fill the frame.
  panel = new MyForm(this, this);
  fSizer = new wxBoxSizer(wxVERTICAL);
  fSizer->Add(panel, 1, wxEXPAND);
  SetSizer(fSizer);
  Fit();
  SetMinSize(wxSize(1000, 400));
  // The panel is the event's target object, so Close on the frame, from Cancel or from the title
  // bar, ends up in MyForm::onQuit.
  Bind(wxEVT_CLOSE_WINDOW, &MyForm::onQuit, panel);
  Show();
}

bool MyApp::OnInit() {
  // An interrupt from the console ends the program, as for any console tool.
  platform::default_on_interruption();
  InitFrame();
  return true;
}

MyFrame* MyApp::InitFrame() {
  // The pointer is not owned here: the frame frees itself through the Destroy call in onQuit, so
  // callers must not delete it.
  auto* frame = new MyFrame();
  apply_favicon(*frame);
  frame->Show();
  notify_window_shown(*frame);
  return frame;
}

}  // namespace pc::gui
